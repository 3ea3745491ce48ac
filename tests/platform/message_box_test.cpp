#include "platform/message_box.h"

#include <gtest/gtest.h>

#include "tests/support/scripted_message_box.h"

TEST(MessageBoxTest, WithoutHookNothingIsShownAndTheAnswerIsCancel) {
    auto previous = platform::SetMessageBoxHook(nullptr);
    EXPECT_EQ(platform::ShowMessageBox("x", platform::MB_OKCANCEL), platform::IDCANCEL);
    platform::SetMessageBoxHook(previous);
}

TEST(MessageBoxTest, TitleAndCaptionsAreAlwaysTheProductOnes) {
    testsupport::ScriptedMessageBoxes boxes;
    boxes.Answer(platform::IDYES);
    platform::MessageBoxParams callerBlock;
    callerBlock.okText = "something else";
    EXPECT_EQ(platform::ShowMessageBox("确定要删除？", platform::MB_YESNO | platform::MB_TOPMOST,
                                       &callerBlock),
              platform::IDYES);
    auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "确定要删除？");
    EXPECT_EQ(shown[0].title, "Direredo");
    EXPECT_EQ(shown[0].flags, platform::MB_YESNO | platform::MB_TOPMOST);
    EXPECT_EQ(shown[0].params.flagWord, 1);
    EXPECT_EQ(shown[0].params.okText, "确认");
    EXPECT_EQ(shown[0].params.cancelText, "取消");
    EXPECT_EQ(shown[0].params.yesText, "是");
    EXPECT_EQ(shown[0].params.noText, "否");
    EXPECT_EQ(callerBlock.okText, "确认");
}

TEST(MessageBoxTest, TheFrameworkBoxCarriesItsOwnTitleWithTheProductCaptions) {
    testsupport::ScriptedMessageBoxes boxes;
    EXPECT_EQ(platform::ShowMessageBoxTitled("路径不可用", "Direredo V3.2"), platform::IDOK);
    auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "路径不可用");
    EXPECT_EQ(shown[0].title, "Direredo V3.2");
    EXPECT_EQ(shown[0].params.okText, "确认");
}
