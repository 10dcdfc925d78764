// Lines of two sample text files, served one per call and starting over
// after the last: the processor's sample file (chosen once by the setup) and
// the second sample file beside the program (".LIC"). The entry fills a
// field with the next line when the operator types Ctrl-X or Ctrl-Y.
#pragma once

#include "core/text_services.h"

namespace nvx {

// Ctrl-Y in the selector's first character picks the second sample file.
inline constexpr char kSecondSampleKey = '\x19';

// reference beginning with "~": selects the processor's sample file by the
// kind letter after it; selector receives the processor code and reference
// the extension tried last. Any other reference: reference receives the
// next line of the file the selector names, or the fallback message.
void ReadTextLine(Text& reference, Text& selector);

// The processor's sample file chosen last (empty when none), for the check
// step and tests.
Text SampleFileName();

}  // namespace nvx
