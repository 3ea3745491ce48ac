/* Result codes of the crypto middleware, HRESULT style: 0 or positive is success, negative is a
 * failure. Shared by the plugin, its binding and the key library (which turns them into text). */
#pragma once
#include <stdint.h>

#define KAVEM_S_OK ((int32_t)0)
/* AddRecipient: the identity was already a recipient of the task; nothing was added. */
#define KAVEM_S_ALREADY_RECIPIENT ((int32_t)1)

/* The user cancelled inside the middleware (password dialog) or the task was aborted. Never shown.
 */
#define KAVEM_E_CANCELLED ((int32_t)0x800A0204u)
/* No middleware is bound (the binding's answer for every operation). */
#define KAVEM_E_NOT_BOUND ((int32_t)0x80020009u)

#define KAVEM_E_INVALID_ARGUMENT ((int32_t)0x80070057u)
#define KAVEM_E_OUT_OF_MEMORY ((int32_t)0x8007000Eu)

/* No certificate was found for the identity (a recipient or the own identity). */
#define KAVEM_E_NO_CERTIFICATE ((int32_t)0x800A0301u)
/* None of this machine's private keys is a recipient of the file. */
#define KAVEM_E_NO_PRIVATE_KEY ((int32_t)0x800A0302u)
/* The password of the private key was wrong (after the allowed attempts). */
#define KAVEM_E_WRONG_PASSWORD ((int32_t)0x800A0303u)
/* The file is not an encrypted envelope. */
#define KAVEM_E_NOT_ENVELOPE ((int32_t)0x800A0304u)
/* The envelope is damaged: truncated, malformed, bad padding or a failed authentication tag. */
#define KAVEM_E_DAMAGED ((int32_t)0x800A0305u)
/* The output could not be written because the disk (or the quota) is full. */
#define KAVEM_E_DISK_FULL ((int32_t)0x800A0306u)
/* The source file cannot be opened or read, or it changed while it was read. */
#define KAVEM_E_READ_SOURCE ((int32_t)0x800A0307u)
/* The output file cannot be created or written for another reason than a full disk. */
#define KAVEM_E_WRITE_OUTPUT ((int32_t)0x800A0308u)
/* The task handle is unknown, of the wrong kind, or the task already ran. */
#define KAVEM_E_INVALID_TASK ((int32_t)0x800A0309u)
/* The envelope uses a form or an algorithm this middleware does not handle. */
#define KAVEM_E_UNSUPPORTED ((int32_t)0x800A030Au)
/* The identity's certificate holds a key that cannot receive an envelope (neither RSA nor EC). */
#define KAVEM_E_BAD_CERTIFICATE ((int32_t)0x800A030Bu)
/* The private key could not be stored or read (key file unreadable, folder not writable). */
#define KAVEM_E_KEY_STORE ((int32_t)0x800A030Cu)
/* An unexpected failure inside the cryptographic library. */
#define KAVEM_E_CRYPTO ((int32_t)0x800A030Du)
/* The encrypted file holds more data than the middleware accepts for one envelope header. */
#define KAVEM_E_TOO_LARGE ((int32_t)0x800A030Eu)
/* The PIN of the token holding the private key was wrong (after the allowed attempts). */
#define KAVEM_E_WRONG_PIN ((int32_t)0x800A030Fu)
/* The PIN of the token is locked: the token refuses every login. */
#define KAVEM_E_PIN_LOCKED ((int32_t)0x800A0310u)
/* The token holding the private key was removed before its operation was done. */
#define KAVEM_E_TOKEN_REMOVED ((int32_t)0x800A0311u)
/* A PKCS#11 module that should give access to tokens cannot be loaded. */
#define KAVEM_E_TOKEN_MODULE ((int32_t)0x800A0312u)
