#include "discovery/devicegate.h"

#include "discovery/devicelist.h"
#include "resources/texttable.h"
#include "support/qtprinting.h"
#include "support/recordingdialogs.h"

#include <gtest/gtest.h>
#include <optional>

struct GateCase
{
    const char* name;
    int selectedRow; // -1: none
    const char* version;
    bool passes;
    std::optional<TextId> message;
};

void PrintTo(const GateCase& c, std::ostream* out)
{
    *out << c.name;
}

class SelectedDeviceGateTest : public testing::TestWithParam<GateCase>
{};

TEST_P(SelectedDeviceGateTest, gateChecksSelectionBeforeVersion)
{
    const GateCase& c = GetParam();
    DeviceList devices;
    devices.setEntries({{"DaVad-UZA-01", "127.0.0.2", "Ad-hoc", "4.00.1"},
                        {"DaVad-UZA-02", "127.0.0.3", "Ad-hoc", QString::fromLatin1(c.version)}});
    if (c.selectedRow >= 0)
        devices.selectRow(c.selectedRow);
    RecordingDialogs dialogs;

    EXPECT_EQ(checkSelectedDevice(devices, dialogs), c.passes);

    const QStringList expected = c.message ? QStringList{text(*c.message)} : QStringList{};
    EXPECT_EQ(dialogs.messageTexts(), expected);
    for (const RecordingDialogs::Message& message : dialogs.messages())
        EXPECT_EQ(message.style, MessageStyle::Warning);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectedDeviceGateTest,
    testing::Values(GateCase{"noSelection", -1, "2.38.3", false, TextId::SelectAdapter},
                    GateCase{"refusedVersion", 1, "2.38.3", false, TextId::FirmwareRefused},
                    GateCase{"longerVersion", 1, "2.38.30", true, std::nullopt},
                    GateCase{"currentVersion", 1, "4.00.1", true, std::nullopt},
                    GateCase{"emptyVersion", 1, "", true, std::nullopt},
                    GateCase{"otherRowRefused", 0, "2.38.3", true, std::nullopt}),
    [](const testing::TestParamInfo<GateCase>& info) { return info.param.name; });
