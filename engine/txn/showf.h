// The form routine: turns the MENU entry of a transaction code into the
// field table of the current transaction (the NumGrid and TextGrid rows),
// chooses payment type, merchant entry and processor code from the menu
// heading, records which field holds the account, expiry date, amounts and
// the other well-known values, and moves tagged data of field 0 into its own
// fields. Mode 99 loads the CODES table from a file of field definitions.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Rows of the field table; a menu entry that lists more fields is cut here.
constexpr int32_t kFormRows = 21;

// Field-table columns.
enum FormNumColumn : int32_t { FormMinLength = 0, FormWidth = 1, FormShown = 2, FormRow = 3, FormType = 4 };
enum FormTextColumn : int32_t { FormTag = 0, FormRest = 1, FormLabel = 2 };

// Field types other modules test.
constexpr int32_t kFieldTypeDate = 2;
constexpr int32_t kFieldTypeDefaultSlot = 3;
constexpr int32_t kFieldTypeAmount = 5;
constexpr int32_t kFieldTypeLabel = 9;
constexpr int32_t kFieldTypeAmount4 = 15;

// mode: 99 loads CODES from the file named in slot 245 (mode becomes 0);
// below -2 first finds the menu position of the code in slot 31 (mode raised
// by 3); any other mode builds the table from the current menu position.
void Showf(int32_t& mode);

// Field-table readers for the modules that walk the form.
int32_t FormNum(int32_t row, int32_t column);
std::string FormText(int32_t row, int32_t column);
// Stores into one text cell of the table (the entry-method marks "@").
void SetFormText(int32_t row, int32_t column, const std::string& value);

}  // namespace nvx
