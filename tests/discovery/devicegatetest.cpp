#include "discovery/devicegate.h"

#include "discovery/devicelist.h"
#include "support/qtprinting.h"

#include <gtest/gtest.h>
#include <optional>

struct GateCase
{
    const char* name;
    int selectedRow; // -1: none
    const char* version;
    std::optional<TextId> refusal;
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
    devices.setEntries(
        {{"DaVad-UZA-01", "127.0.0.2", AccessMode::AdHoc, "4.00.1", {}},
         {"DaVad-UZA-02", "127.0.0.3", AccessMode::AdHoc, QString::fromLatin1(c.version), {}}});
    if (c.selectedRow >= 0)
        devices.selectRow(c.selectedRow);

    EXPECT_EQ(selectedDeviceRefusal(devices), c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectedDeviceGateTest,
    testing::Values(GateCase{"noSelection", -1, "2.38.3", TextId::SelectAdapter},
                    GateCase{"refusedVersion", 1, "2.38.3", TextId::FirmwareRefused},
                    GateCase{"longerVersion", 1, "2.38.30", std::nullopt},
                    GateCase{"currentVersion", 1, "4.00.1", std::nullopt},
                    GateCase{"emptyVersion", 1, "", std::nullopt},
                    GateCase{"otherRowRefused", 0, "2.38.3", std::nullopt}),
    [](const testing::TestParamInfo<GateCase>& info) { return info.param.name; });
