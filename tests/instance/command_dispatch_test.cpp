/*
 * Tests engine::dispatchCmd, which takes a request, a loader for the settings and a set of route
 * callbacks, and hands the request to at most one route, returning a DispatchResult. RouteLog
 * stands in for the routes and keeps a copy of everything routed. DispatchTest builds requests on
 * a temporary folder tree, counts calls to the loader and captures message boxes through
 * ScriptedMessageBoxes. ReceiverTest goes through MakeCommandReceiver, which decodes an
 * EncodeRequest image before dispatching it. MalformedRecordTest corrupts such images at fixed
 * byte offsets and expects them dropped before any settings are loaded.
 */
#include "engine/command_dispatch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/request_record.h"
#include "tests/support/scripted_message_box.h"
#include "tests/support/temp_dir.h"

namespace {

using engine::CryptRequest;
using engine::DispatchResult;

// Records what reaches each route.
struct RouteLog {
    std::vector<std::uint32_t> settingsParents;
    // Each pending request with the pending kind it was given.
    std::vector<std::pair<std::unique_ptr<CryptRequest>, int>> pending;
    std::vector<std::unique_ptr<CryptRequest>> encryptions;
    std::vector<std::unique_ptr<CryptRequest>> recipientDialogs;
    std::vector<std::unique_ptr<CryptRequest>> decryptions;
    bool decryptAnswer = true;

    static std::unique_ptr<CryptRequest> Copy(const CryptRequest& request) {
        auto copy = engine::NewRequest();
        engine::CopyRequest(*copy, request);
        return copy;
    }

    engine::DispatchRoutes Routes() {
        engine::DispatchRoutes routes;
        routes.openSettings = [this](std::uint32_t parent) { settingsParents.push_back(parent); };
        routes.openSettingsPending = [this](const CryptRequest& r, int kind) {
            pending.emplace_back(Copy(r), kind);
        };
        routes.startEncryption = [this](const CryptRequest& r) { encryptions.push_back(Copy(r)); };
        routes.chooseRecipients = [this](const CryptRequest& r) {
            recipientDialogs.push_back(Copy(r));
        };
        routes.addDecryptTasks = [this](const CryptRequest& r) {
            decryptions.push_back(Copy(r));
            return decryptAnswer;
        };
        return routes;
    }

    // The one-route rule is checked by comparing this with 1 or 0.
    std::size_t Total() const {
        return settingsParents.size() + pending.size() + encryptions.size() +
               recipientDialogs.size() + decryptions.size();
    }
};

class DispatchTest : public testing::Test {
  protected:
    // The box names contain a space. DecryptDir gets a trailing slash so that the expected targets
    // show it dropped.
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "enc box");
        std::filesystem::create_directories(dir_ / "dec box");
        std::filesystem::create_directories(dir_ / "src" / "folder");
        settings_.SelfAddress = "me@example.org";
        settings_.EncryptDir = (dir_ / "enc box").string();
        settings_.DecryptDir = (dir_ / "dec box").string() + "/";
    }

    // ParentWindow 77 is checked on the routed copy. Every item must be accepted by AddItem.
    std::unique_ptr<CryptRequest> Request(std::int32_t kind, bool toBox,
                                          std::vector<std::string> items) {
        auto request = engine::NewRequest();
        request->Kind = kind;
        request->ParentWindow = 77;
        request->ToBox = toBox ? 1 : 0;
        for (auto& item : items)
            EXPECT_TRUE(request->AddItem(item));
        return request;
    }

    // The loader counts its calls and returns settings_ as it stands at that moment, so changes
    // between dispatches take effect on the next one.
    DispatchResult Dispatch(const CryptRequest& request) {
        return engine::dispatchCmd(
            request,
            [this] {
                ++loads_;
                return settings_;
            },
            log_.Routes());
    }

    std::string Src(const std::string& name) const { return (dir_ / "src" / name).string(); }

    testsupport::TempDir dir_;
    engine::DispatchSettings settings_;
    RouteLog log_;
    int loads_ = 0;
    testsupport::ScriptedMessageBoxes boxes_;
};

// rule goes into EncryptRule. expectedPack is checked only for kinds other than 3.
struct TargetCase {
    const char* name;
    std::int32_t kind;
    bool toBox;
    std::int32_t rule;
    std::vector<std::string> items;  // below src/
    std::string expectedTarget;      // "$src", "$enc" and "$dec" are replaced
    std::uint8_t expectedPack;
    std::int32_t expectedToBox;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class DispatchTargetTest : public DispatchTest, public testing::WithParamInterface<TargetCase> {
  protected:
    // Replaces the first occurrence of each placeholder only. "$src/a.txt.ZIP.P7M" becomes the src
    // folder followed by "/a.txt.ZIP.P7M".
    std::string Expand(std::string text) {
        auto replace = [&](const std::string& key, const std::string& value) {
            auto at = text.find(key);
            if (at != std::string::npos)
                text.replace(at, key.size(), value);
        };
        replace("$src", (dir_ / "src").string());
        replace("$enc", (dir_ / "enc box").string());
        replace("$dec", (dir_ / "dec box").string());
        return text;
    }
};

// Pack and target are preset so the test shows that dispatch overwrites them. Kind 1 must start an
// encryption, kind 2 must open the recipients dialog, and 3 must queue decryption. The routed copy
// must carry Origin 1, the configured identity and every item, with the settings loaded once and
// no message box.
TEST_P(DispatchTargetTest, ComputesTargetPackAndPlace) {
    const auto& c = GetParam();
    settings_.EncryptRule = c.rule;
    std::vector<std::string> items;
    for (auto& item : c.items)
        items.push_back(Src(item));
    auto request = Request(c.kind, c.toBox, items);
    request->Pack = 1;  // whatever the sender computed
    request->SetTarget("/sender/guess.zip.P7M");
    DispatchResult result = Dispatch(*request);

    const CryptRequest* routed = nullptr;
    if (c.kind == 1) {
        EXPECT_EQ(result, DispatchResult::EncryptionStarted);
        ASSERT_EQ(log_.encryptions.size(), 1u);
        routed = log_.encryptions[0].get();
    } else if (c.kind == 2) {
        EXPECT_EQ(result, DispatchResult::RecipientsOpened);
        ASSERT_EQ(log_.recipientDialogs.size(), 1u);
        routed = log_.recipientDialogs[0].get();
    } else {
        EXPECT_EQ(result, DispatchResult::DecryptQueued);
        ASSERT_EQ(log_.decryptions.size(), 1u);
        routed = log_.decryptions[0].get();
    }
    EXPECT_EQ(log_.Total(), 1u);
    EXPECT_EQ(routed->TargetText(), Expand(c.expectedTarget));
    if (c.kind != 3) {
        EXPECT_EQ(routed->Pack, c.expectedPack);
    }
    EXPECT_EQ(routed->ToBox, c.expectedToBox);
    EXPECT_EQ(routed->Origin, 1);
    EXPECT_EQ(routed->OwnIdentityText(), "me@example.org");
    EXPECT_EQ(routed->ParentWindow, 77u);
    EXPECT_EQ(routed->ItemCount(), static_cast<int>(c.items.size()));
    EXPECT_EQ(routed->ItemText(0), Src(c.items[0]));
    EXPECT_EQ(loads_, 1);
    EXPECT_TRUE(boxes_.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Dispatch, DispatchTargetTest,
    testing::Values(
        // Item by item: the folder of the first item, or the box; never packed.
        TargetCase{"SelfHereOneByOne", 1, false, 0, {"a.txt", "b.txt", "c.txt"}, "$src", 0, 0},
        TargetCase{"SharedHereOneByOne", 2, false, 0, {"folder"}, "$src", 0, 0},
        TargetCase{"SelfBoxOneByOne", 1, true, 0, {"a.txt", "b.txt"}, "$enc", 0, 1},
        TargetCase{"SharedBoxOneByOne", 2, true, 0, {"a.txt"}, "$enc", 0, 1},
        // Packed: one archive beside the first item, or in the box under its name.
        TargetCase{"SelfHerePacked", 1, false, 1, {"a.txt"}, "$src/a.txt.ZIP.P7M", 1, 0},
        TargetCase{
            "SharedHerePacked", 2, false, 1, {"folder", "a.txt"}, "$src/folder.ZIP.P7M", 1, 0},
        TargetCase{"SelfBoxPacked", 1, true, 1, {"a.txt"}, "$enc/a.txt.ZIP.P7M", 1, 1},
        TargetCase{"SharedBoxPacked", 2, true, 1, {"a.txt", "b.txt"}, "$enc/a.txt.ZIP.P7M", 1, 1},
        // Decryption: the folder of the first item, or the decryption box (configured with a
        // trailing slash, which is dropped).
        TargetCase{"DecryptHere", 3, false, 0, {"a.txt.P7M"}, "$src", 1, 0},
        TargetCase{"DecryptBox", 3, true, 1, {"a.txt.P7M", "b.p7m"}, "$dec", 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing encryption box and an empty DecryptDir both stop the request with its own message box,
// and nothing is routed. All three boxes share one title.
TEST_F(DispatchTest, MissingBoxShowsItsMessageAndDoesNothing) {
    settings_.EncryptDir = (dir_ / "gone").string();
    settings_.DecryptDir = "";
    EXPECT_EQ(Dispatch(*Request(1, true, {Src("a.txt")})), DispatchResult::EncryptBoxMissing);
    EXPECT_EQ(Dispatch(*Request(2, true, {Src("a.txt")})), DispatchResult::EncryptBoxMissing);
    EXPECT_EQ(Dispatch(*Request(3, true, {Src("a.p7m")})), DispatchResult::DecryptBoxMissing);
    EXPECT_EQ(log_.Total(), 0u);
    auto texts = boxes_.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "加密箱目录不存在，请重新设置");
    EXPECT_EQ(texts[1], "加密箱目录不存在，请重新设置");
    EXPECT_EQ(texts[2], "解密箱目录不存在，请重新设置");
    EXPECT_EQ(boxes_.shown()[0].title, "Direredo");
    // The current location needs no box.
    EXPECT_EQ(Dispatch(*Request(3, false, {Src("a.p7m")})), DispatchResult::DecryptQueued);
}

// The record of the file manager's "only me" item carries one empty recipient slot; a shared
// request may carry empty slots between named people. No route ever sees an empty recipient.
TEST_F(DispatchTest, EmptyRecipientSlotsReachNoRoute) {
    // RecipientCount counts only named recipients. Three slots with one name give 1, and the
    // pending copy made with no identity also has 0.
    auto onlyMe = Request(1, false, {Src("a.txt")});
    ASSERT_TRUE(onlyMe->AddRecipient(""));
    EXPECT_EQ(Dispatch(*onlyMe), DispatchResult::EncryptionStarted);
    auto shared = Request(2, false, {Src("a.txt")});
    for (const char* text : {"", "bob@example.org", ""})
        ASSERT_TRUE(shared->AddRecipient(text));
    EXPECT_EQ(Dispatch(*shared), DispatchResult::RecipientsOpened);
    settings_.SelfAddress = "";
    EXPECT_EQ(Dispatch(*onlyMe), DispatchResult::PendingIdentity);

    ASSERT_EQ(log_.encryptions.size(), 1u);
    EXPECT_EQ(log_.encryptions[0]->RecipientCount(), 0);
    ASSERT_EQ(log_.recipientDialogs.size(), 1u);
    EXPECT_EQ(log_.recipientDialogs[0]->RecipientCount(), 1);
    EXPECT_EQ(log_.recipientDialogs[0]->RecipientText(0), "bob@example.org");
    ASSERT_EQ(log_.pending.size(), 1u);
    EXPECT_EQ(log_.pending[0].first->RecipientCount(), 0);
}

// Both encryption kinds go pending, each with its own pending kind. The pending copy already holds
// the target and ToBox, so it can run unchanged later.
TEST_F(DispatchTest, WithoutOwnIdentityTheRequestWaitsInTheSettingsSheet) {
    settings_.SelfAddress = "";
    EXPECT_EQ(Dispatch(*Request(1, false, {Src("a.txt")})), DispatchResult::PendingIdentity);
    EXPECT_EQ(Dispatch(*Request(2, true, {Src("a.txt")})), DispatchResult::PendingIdentity);
    ASSERT_EQ(log_.pending.size(), 2u);
    EXPECT_EQ(log_.pending[0].second, engine::kPendingEncryptSelf);
    EXPECT_EQ(log_.pending[1].second, engine::kPendingEncryptShared);
    // The pending request is complete: once an identity is set it can run as it is.
    EXPECT_EQ(log_.pending[1].first->TargetText(), (dir_ / "enc box").string());
    EXPECT_EQ(log_.pending[1].first->ToBox, 1);
    EXPECT_TRUE(log_.encryptions.empty());
    EXPECT_TRUE(log_.recipientDialogs.empty());
    // Decryption needs no identity.
    EXPECT_EQ(Dispatch(*Request(3, false, {Src("a.p7m")})), DispatchResult::DecryptQueued);
}

// Kind 4 goes straight to openSettings with the parent window, and loads_ stays 0.
TEST_F(DispatchTest, SettingsKindOpensTheSheetWithoutReadingTheConfiguration) {
    auto request = engine::NewRequest();
    request->Kind = 4;
    request->ParentWindow = 4242;
    EXPECT_EQ(Dispatch(*request), DispatchResult::SettingsOpened);
    ASSERT_EQ(log_.settingsParents.size(), 1u);
    EXPECT_EQ(log_.settingsParents[0], 4242u);
    EXPECT_EQ(loads_, 0);
}

// Kinds 5, 0, -1 and 6 are ignored. So is kind 1 with no items.
TEST_F(DispatchTest, OtherKindsAndEmptyRequestsAreIgnored) {
    for (std::int32_t kind : {5, 0, -1, 6}) {
        EXPECT_EQ(Dispatch(*Request(kind, false, {Src("a.txt")})), DispatchResult::Ignored) << kind;
    }
    EXPECT_EQ(Dispatch(*Request(1, false, {})), DispatchResult::Ignored);
    EXPECT_EQ(log_.Total(), 0u);
    EXPECT_TRUE(boxes_.texts().empty());
}

// Only the second dispatch sees EncryptRule 1 and the new address, so each request loads the
// settings again.
TEST_F(DispatchTest, ConfigurationIsLoadedAfreshForEveryRequest) {
    auto request = Request(1, false, {Src("a.txt")});
    Dispatch(*request);
    settings_.EncryptRule = 1;
    settings_.SelfAddress = "other@example.org";
    Dispatch(*request);
    EXPECT_EQ(loads_, 2);
    ASSERT_EQ(log_.encryptions.size(), 2u);
    EXPECT_EQ(log_.encryptions[0]->Pack, 0);
    EXPECT_EQ(log_.encryptions[1]->Pack, 1);
    EXPECT_EQ(log_.encryptions[1]->OwnIdentityText(), "other@example.org");
}

// The packed target is the item path plus ".ZIP.P7M": 1 + (PATH_MAX - 5) + 8 = PATH_MAX + 4
// characters. It is refused with one message box whose text begins with the string checked.
TEST_F(DispatchTest, TargetThatDoesNotFitIsRefusedWithAMessage) {
    settings_.EncryptRule = 1;
    std::string longName = std::string(PATH_MAX - 5, 'n');
    auto request = Request(1, false, {"/" + longName});  // + ".ZIP.P7M" reaches PATH_MAX
    EXPECT_EQ(Dispatch(*request), DispatchResult::TargetTooLong);
    EXPECT_EQ(log_.Total(), 0u);
    ASSERT_EQ(boxes_.texts().size(), 1u);
    EXPECT_EQ(boxes_.texts()[0].rfind("目标路径过长", 0), 0u);
}

// The folder of "/top.p7m" is "/" rather than an empty string.
TEST_F(DispatchTest, ItemBelowTheRootKeepsTheRootAsItsFolder) {
    EXPECT_EQ(Dispatch(*Request(3, false, {"/top.p7m"})), DispatchResult::DecryptQueued);
    ASSERT_EQ(log_.decryptions.size(), 1u);
    EXPECT_EQ(log_.decryptions[0]->TargetText(), "/");
}

// With the real queue route, a request whose only item is a folder adds no task, and the result is
// NothingQueued.
TEST_F(DispatchTest, DecryptionOfNoEncryptedFileQueuesNothing) {
    auto routes = log_.Routes();
    routes.addDecryptTasks = engine::TaskQueueRoute();  // the real queue: folders are skipped
    auto request = Request(3, false, {Src("folder")});
    EXPECT_EQ(engine::dispatchCmd(
                  *request, [this] { return settings_; }, routes),
              DispatchResult::NothingQueued);
}

// The receiving end of the socket: what it decodes and what it drops.
class ReceiverTest : public DispatchTest {
  protected:
    // Builds a fresh receiver on every call. raised_ counts calls to the show callback, and the
    // returned bool says whether the frame was accepted.
    bool Receive(const std::vector<std::uint8_t>& image, std::uint32_t tag = 0) {
        auto handler = engine::MakeCommandReceiver([this] { return settings_; }, log_.Routes(),
                                                   [this] { ++raised_; });
        return handler(tag, image);
    }
    int raised_ = 0;
};

// Tag 0 carries an encoded record. A kFrameShow frame with an empty image calls the show callback
// instead.
TEST_F(ReceiverTest, WellFormedRecordIsDispatched) {
    auto image = engine::EncodeRequest(*Request(3, false, {Src("a.p7m")}));
    EXPECT_TRUE(Receive(image));
    EXPECT_EQ(log_.decryptions.size(), 1u);
    EXPECT_TRUE(Receive({}, platform::kFrameShow));
    EXPECT_EQ(raised_, 1);
}

// Kind 5 decodes and is accepted, but dispatch routes nothing.
TEST_F(ReceiverTest, KindFiveIsAcceptedButDoesNothing) {
    auto image = engine::EncodeRequest(*Request(5, false, {Src("a.p7m")}));
    EXPECT_TRUE(Receive(image));
    EXPECT_EQ(log_.Total(), 0u);
}

struct Corruption {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> apply;
};

// Writes the value's 4 bytes in host order at offset.
void PutInt(std::vector<std::uint8_t>& image, std::size_t offset, std::int32_t value) {
    std::memcpy(image.data() + offset, &value, 4);
}

void PrintTo(const Corruption& c, std::ostream* os) {
    *os << c.name;
}

class MalformedRecordTest : public ReceiverTest, public testing::WithParamInterface<Corruption> {};

// The request has one recipient so that the recipient fields of the image are in use. Every
// corruption must be refused with no route and no settings load, so checks on the image come
// before the configuration is read.
TEST_P(MalformedRecordTest, IsDroppedUntouched) {
    auto request = Request(1, false, {Src("a.txt")});
    request->AddRecipient("x@example.org");
    auto image = engine::EncodeRequest(*request);
    GetParam().apply(image);
    EXPECT_FALSE(Receive(image));
    EXPECT_EQ(log_.Total(), 0u);
    EXPECT_EQ(loads_, 0);
}

// The offsets are fixed positions in the EncodeRequest image and must change with its layout.
// ShortImage and LongImage show that a length even one byte off is refused.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, MalformedRecordTest,
    testing::Values(
        Corruption{"ItemCountAbove260", [](auto& i) { PutInt(i, 272, 261); }},
        Corruption{"NegativeItemCount", [](auto& i) { PutInt(i, 272, -1); }},
        Corruption{"RecipientCountAbove260", [](auto& i) { PutInt(i, 66840, 261); }},
        Corruption{"UnterminatedItem", [](auto& i) { std::memset(i.data() + 277, 'x', 256); }},
        Corruption{"UnterminatedRecipient",
                   [](auto& i) { std::memset(i.data() + 66844, 'x', 260); }},
        Corruption{"UnterminatedOwnIdentity", [](auto& i) { std::memset(i.data() + 9, 'x', 260); }},
        Corruption{"UnterminatedTarget", [](auto& i) { std::memset(i.data() + 134964, 'x', 260); }},
        Corruption{"ShortImage", [](auto& i) { i.pop_back(); }},
        Corruption{"LongImage", [](auto& i) { i.push_back(0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// With an empty show callback, a kFrameShow frame is still answered with true. An unknown tag such
// as 9 returns false.
TEST_F(ReceiverTest, ShowFrameWithoutHandlerIsStillAnswered) {
    auto handler = engine::MakeCommandReceiver([this] { return settings_; }, log_.Routes(), {});
    EXPECT_TRUE(handler(platform::kFrameShow, {}));
    EXPECT_FALSE(handler(9, {}));
}

}  // namespace
