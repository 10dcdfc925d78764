// Defaults of the empty fields of a form. A computed default reaches the
// request field only while the console is active; without it the pass
// leaves its side effects: the lookup and VAT marks and the copy of every
// field into slots 311 onwards.
#pragma once

namespace nvx {

struct CheckShared;
void FieldDefaultPass(CheckShared& s);

}  // namespace nvx
