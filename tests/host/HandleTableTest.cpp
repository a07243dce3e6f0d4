// The address record's route area holds DTL_DTSA_MAX_ROUTE bytes: the table refuses a longer
// route where it copies it, whatever the layers above have checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/HandleTable.h"

namespace {

using dtl::api::DtsaRoute;
using dtl::api::HandleTable;
using dtl::api::PreparedRoute;

DtsaRoute routeOf(const std::vector<uint8_t>& bytes) {
    return {0, std::make_shared<PreparedRoute>(bytes)};
}

TEST(HandleTable, AddressRecordHoldsAFullRouteAndRefusesALongerOne) {
    HandleTable table;
    std::vector<uint8_t> full(DTL_DTSA_MAX_ROUTE);
    for (size_t i = 0; i < full.size(); ++i) {
        full[i] = static_cast<uint8_t>(i);
    }
    dtsa_type* record = table.addDtsa(1, routeOf(full));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, static_cast<uint32_t>(DTL_DTSA_KIND_CIP_ROUTE));
    EXPECT_EQ(int32_t{record->routeByteCount}, DTL_DTSA_MAX_ROUTE);  // packed: read by value
    EXPECT_EQ(std::vector<uint8_t>(record->route, record->route + DTL_DTSA_MAX_ROUTE), full);
    EXPECT_EQ(table.removeDtsa(record, 1), HandleTable::Release::Live);

    std::vector<uint8_t> tooLong(DTL_DTSA_MAX_ROUTE + 1, 7);
    EXPECT_EQ(table.addDtsa(1, routeOf(tooLong)), nullptr);
}

}  // namespace
