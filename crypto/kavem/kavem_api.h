/* The binary interface of the crypto middleware plugin libkavem.so.
 *
 * The plugin exports exactly one C function, KavemCreateInstance, which hands out an object
 * whose first member points to a table of functions (like a COM interface). All text is UTF-8,
 * all paths are absolute. Results are HRESULT-style codes from kavem_codes.h.
 *
 * Ownership across the boundary: the plugin and the program share the process's libcrypto, so
 * the key library hands the private key over as OpenSSL objects with one reference each, which
 * the plugin frees. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "crypto/kavem/kavem_codes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KAVEM_API_VERSION 1u
#define KAVEM_FACTORY_NAME "KavemCreateInstance"

#define KAVEM_PATH_SIZE 4096
#define KAVEM_IDENTITY_SIZE 260

/* Content ciphers selectable in "common.se". */
#define KAVEM_CIPHER_AES256_CBC 0 /* EnvelopedData */
#define KAVEM_CIPHER_AES256_GCM 1 /* AuthEnvelopedData */

/* The fixed arguments of the interface's calls. CreateEncryptTask's six after the path are
 * taken as they come (their meaning is the implementation's own); CreateDecryptTask's reserved
 * argument is 0. ExecuteTaskToFile of an encryption task knows two modes: writing the named file,
 * or writing in order to the descriptor whose decimal number is given instead of a path (a pipe
 * to a network upload). The descriptor stays open; what was written to it is complete only when
 * the call succeeds. */
#define KAVEM_ENCRYPT_FIXED_ARGUMENTS 0, 8, 128, 18, 1, 0
#define KAVEM_EXECUTE_TO_FILE 1
#define KAVEM_EXECUTE_TO_DESCRIPTOR 2
#define KAVEM_RESERVED 0

/* Progress stages. */
#define KAVEM_STAGE_ENCRYPT_PREPARE 97
#define KAVEM_STAGE_ENCRYPT_DATA 100
#define KAVEM_STAGE_DECRYPT_PREPARE 115
#define KAVEM_STAGE_DECRYPT_DATA 116

/* The common parameters: the certificate folder, the key folder and the content cipher. */
typedef struct KavemCommonParameters {
    char certificateFolder[KAVEM_PATH_SIZE];
    char keyFolder[KAVEM_PATH_SIZE];
    int32_t contentCipher;
} KavemCommonParameters;

struct evp_pkey_st;
struct x509_st;

/* A private key handed to the plugin: one reference to the key and to its certificate, and the
 * identity they belong to. The receiver frees key and certificate. */
typedef struct KavemPrivateKey {
    struct evp_pkey_st* key;
    struct x509_st* certificate;
    char identity[KAVEM_IDENTITY_SIZE];
} KavemPrivateKey;

/* Tells whether a certificate (DER) is one of the recipients of the envelope being opened:
 * 1 yes, 0 no. */
typedef int32_t (*KavemRecipientMatcher)(void* context, const unsigned char* certificateDer,
                                         int32_t length);

/* Values of KavemOnRequirePrivateKey's flags. */
#define KAVEM_KEY_FOR_DECRYPTION 1

/* The ten callbacks, in the order the plugin expects them. Entries may be null. */
typedef struct KavemCallbackTable {
    /* 0: the set of key devices (here: key files) changed. */
    int32_t (*OnDeviceChange)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
    /* 1: unused. */
    int32_t (*Unused1)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
    /* 2: unused, always null. */
    void* Unused2;
    /* 3 to 5: not called by this plugin. */
    int32_t (*OnDefineUserCert)(intptr_t, intptr_t, intptr_t, intptr_t);
    int32_t (*OnRequireUserCert)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
    int32_t (*OnRequireCommonParameter)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
    /* 6: a private key is needed. taskHandle: the task; text: the encrypted file; matcher and
     * matcherContext: which certificates qualify; flags: KAVEM_KEY_FOR_DECRYPTION; key: filled
     * on success; status: 1 on success. Returns 0 or a failure code (KAVEM_E_CANCELLED,
     * KAVEM_E_NO_PRIVATE_KEY, KAVEM_E_WRONG_PASSWORD, ...). */
    int32_t (*OnRequirePrivateKey)(uint32_t taskHandle, const char* text,
                                   KavemRecipientMatcher matcher, void* matcherContext,
                                   int32_t flags, KavemPrivateKey* key, int32_t* status);
    /* 7: the own identity has no key yet; the key library may create one. identity: the
     * identity; keyFolder and certificateFolder: where the plugin looks; status: 1 when an
     * identity now exists. */
    int32_t (*OnDefinePrivateKey)(uint32_t taskHandle, const char* identity, const char* keyFolder,
                                  const char* certificateFolder, intptr_t, intptr_t, intptr_t,
                                  intptr_t, int32_t* status);
    /* 8: progress of a running task; totals and counts split into high and low 32 bits. */
    int32_t (*OnProgress)(uint32_t taskHandle, int32_t stage, int32_t totalHigh, int32_t totalLow,
                          int32_t doneHigh, int32_t doneLow);
    /* 9: a task execution ended; reason is its result code. */
    int32_t (*OnProgressComplete)(uint32_t taskHandle, int32_t reason, intptr_t, intptr_t, intptr_t,
                                  intptr_t, intptr_t);
} KavemCallbackTable;

typedef struct KavemInterface KavemInterface;

typedef struct KavemInterfaceVtbl {
    uint32_t (*AddRef)(KavemInterface* self);
    uint32_t (*Release)(KavemInterface* self);
    /* Copies the table; later calls replace it. */
    int32_t (*SetCallbackTable)(KavemInterface* self, const KavemCallbackTable* table);
    /* Reads "common.se" (a missing file gives the defaults) and fills `parameters`. */
    int32_t (*LoadCommonParameters)(KavemInterface* self, const char* path,
                                    KavemCommonParameters* parameters);
    int32_t (*CreateDecryptTask)(KavemInterface* self, const char* encryptedPath, int32_t reserved,
                                 uint32_t* taskHandle);
    /* The own identity becomes the first recipient. The arguments after the path are
     * KAVEM_ENCRYPT_FIXED_ARGUMENTS. */
    int32_t (*CreateEncryptTask)(KavemInterface* self, const char* ownIdentity, const char* path,
                                 int32_t reserved0, int32_t constant8, int32_t constant128,
                                 int32_t constant18, int32_t constant1, int32_t reserved1,
                                 uint32_t* taskHandle);
    int32_t (*AddRecipient)(KavemInterface* self, uint32_t taskHandle, const char* identity,
                            KavemCommonParameters parameters);
    int32_t (*ExecuteTaskToFile)(KavemInterface* self, uint32_t taskHandle, int32_t mode,
                                 const char* outputPath);
    int32_t (*ExecuteTaskToFileAndReport)(KavemInterface* self, uint32_t taskHandle,
                                          const char* outputPath, int32_t* report);
    int32_t (*AbortTask)(KavemInterface* self, uint32_t taskHandle);
    /* Forgets a task that will not be executed (an executed task is forgotten by itself). */
    int32_t (*CloseTask)(KavemInterface* self, uint32_t taskHandle);
    /* The last failure on the calling thread and what it concerns (an identity or a file). */
    int32_t (*GetLastFailure)(KavemInterface* self, int32_t* code, char* detail,
                              uint32_t detailSize);
} KavemInterfaceVtbl;

struct KavemInterface {
    const KavemInterfaceVtbl* vtbl;
};

/* The exported factory: creates a middleware object holding one reference. */
typedef int32_t (*KavemCreateInstanceFunction)(uint32_t apiVersion, KavemInterface** instance);

#ifdef __cplusplus
}
#endif
