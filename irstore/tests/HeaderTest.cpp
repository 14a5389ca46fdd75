/*
 * Checks the name-list helpers on a hand-built one-name list.
 */
#include <gtest/gtest.h>
#include "irstore/irstore.h"
TEST(IrStoreHeader, NameListHelpers) {
    unsigned char list[2 + 21] = {1, 0, 'A'};
    EXPECT_EQ(IRNameListCount(list), 1u);
    EXPECT_STREQ(IRNameListName(list, 0), "A");
}
