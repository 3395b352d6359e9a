/*
 * Checks the exact message texts of a group of the model exceptions, then that two of them can be
 * caught by their intermediate base class. The texts run through one table whose entries throw on
 * demand.
 */
#include "Exceptions/ModelExceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace XModel {
namespace {

TEST(ObjectExceptions, Texts)
{
    struct Case {
        // Wrapping the throw in a callable lets exceptions of different classes share one table.
        std::function<void()> raise;
        const char* text;
    };
    // The ids 65535 and 4294967295 are the largest of their widths and would show as negative if
    // they were printed as signed numbers.
    const Case cases[] = {
        {[] { throw BadDeviceAbstractionException(7, "STATIC", "NOT FOUND"); },
         "Incorrect device abstraction. Id = 7. Required STATIC. Actual NOT FOUND."},
        {[] { throw BadDeviceAbstractionException(0, "", ""); }, "Incorrect device abstraction. Id = 0. Required . Actual ."},
        {[] { throw DuplicateAttributeException(32768); }, "Duplicate attribute found. Attrib id = 32768"},
        {[] { throw BadParameterException(std::uint16_t{65535}); }, "Parameter not found. Parameter id = 65535"},
        {[] { throw BadParameterException("gain"); }, "Parameter not found. Parameter name = gain"},
        {[] { throw DuplicateParameterException("gain"); }, "Parameter already exists. Parameter name = gain"},
        {[] { throw BadObjectException(4294967295u); }, "Object not found. Object id = 4294967295"},
        {[] { throw BadObjectException("Node"); }, "Object not found. Object name = Node"},
        {[] { throw ParentPoAlreadySetException(); }, "PO parent already set."},
        {[] { throw ParentPoNotSetException(); }, "PO parent not set."},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            // Reached only when raise returns without throwing; the failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << c.text;
        } catch (const XModelException& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    // The loop above catches by the root class alone and would not notice a wrong parent in
    // between.
    EXPECT_THROW(throw DuplicateParameterException("x"), ParameterException);
    EXPECT_THROW(throw BadDeviceAbstractionException(1, "", ""), DeviceAbstractionException);
}

} // namespace
} // namespace XModel
