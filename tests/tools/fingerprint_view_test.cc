// The stand-in server reads back the machine fingerprint that the launcher's
// own codec composes for its account requests.
#include <gtest/gtest.h>

#include <string>

#include "fingerprint_view.h"
#include "identity/fingerprint_codec.h"
#include "query_text.h"

namespace varkoth::devserver {
namespace {

TEST(FingerprintViewTest, RoundTripOfTheLauncherSuffix) {
    const std::string key = "Vk7q2Rx9";
    FingerprintFields disk{"612345678", "WD-WCC4N1234567", "WDC WD10EZEX-08WN4A0"};
    std::string suffix = FingerprintSuffix(disk, key);
    ASSERT_EQ(suffix.rfind("&qev=2&qedata=", 0), 0u);
    QueryFields fields = SplitQuery("userid=demo" + suffix + "&exef=7.0.16");

    FingerprintView view = ViewFingerprint(fields, key);
    ASSERT_TRUE(view.valid) << view.problem;
    EXPECT_EQ(view.diskNumber, "612345678");
    EXPECT_EQ(view.serial, "WD-WCC4N1234567");
    EXPECT_EQ(view.model, "WDCWD10EZEX-08WN4A0");  // blanks do not travel

    EXPECT_FALSE(ViewFingerprint(fields, "Other123").valid);
    EXPECT_FALSE(ViewFingerprint(SplitQuery("userid=demo"), key).present);
    FingerprintView noCheck = ViewFingerprint(SplitQuery("qedata=abc"), key);
    EXPECT_TRUE(noCheck.present);
    EXPECT_FALSE(noCheck.valid);
}

}  // namespace
}  // namespace varkoth::devserver
