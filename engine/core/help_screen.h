// The help and pick-list screen of the character-mode console. The library
// has no console: the screen's lines reach the caller as status texts, and
// since no key can be read nothing is ever picked or typed.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// First characters of the argument that choose a use other than a help line.
constexpr char kHelpSetFile = 29;
constexpr char kHelpTextWindow = 28;
constexpr char kHelpPickList = 27;

// Help lines of a topic go out as this many status texts.
constexpr int32_t kHelpLines = 3;

// Code 29 + name: the help file becomes name + "HLP". Code 28 + topic: the
// longer help text of the topic, wrapped into lines. Code 27 + table: the
// entries of that table file; no entry can be picked, so t comes back
// empty. Anything else: the help lines of t as topic (an empty topic
// clears them); t is left as it is.
void HelpScreen(std::string& t);

// The help file in use: the one set with code 29, else the one that goes
// with the message file.
std::string HelpFileName();

}  // namespace nvx
