// Golden folders are named by module (tests/golden/hosts/proc23/), never by a
// processor code, whose letters differ only by case from one another (A and
// a) and would share one folder on a case-insensitive file system. Tests go
// on naming a golden by the processor code it belongs to; the path is turned
// to the module's folder here, where every reader of golden files passes.
// In the Visa family's shared folder a file begins with its module's name
// ("proc76_keyed_credit_sale.txt") for the same reason.
#pragma once
#include <map>
#include <string>

namespace test {

// The module that answers for each processor code with golden files of its own.
inline const std::map<char, std::string>& GoldenModules() {
    static const std::map<char, std::string> kModules = {
        {'1', "proc07"}, {'2', "proc08"}, {'3', "proc09"}, {'6', "proc12"}, {'7', "proc13"},
        {'A', "proc23"}, {'B', "proc24"}, {'C', "proc25"}, {'D', "proc26"}, {'E', "proc27"},
        {'F', "proc28"}, {'G', "proc29"}, {'H', "proc30"}, {'I', "proc31"}, {'J', "proc32"},
        {'K', "proc33"}, {'L', "proc34"}, {'M', "proc35"}, {'N', "proc36"}, {'O', "proc37"},
        {'P', "proc38"}, {'Q', "proc39"}, {'R', "proc40"}, {'S', "proc41"}, {'T', "proc42"},
        {'U', "proc43"}, {'V', "proc44"}, {'W', "proc45"}, {'X', "proc46"}, {'Y', "proc47"},
        {'Z', "proc48"}, {'a', "proc55"}, {'b', "proc56"}, {'c', "proc57"}, {'d', "proc58"},
        {'e', "proc59"}, {'f', "proc60"}, {'g', "proc61"}, {'h', "proc62"}, {'i', "proc63"},
        {'j', "proc64"}, {'k', "proc65"}, {'l', "proc66"}, {'m', "proc67"}, {'n', "proc68"},
        {'o', "proc69"}, {'p', "proc70"}, {'q', "proc71"}, {'r', "proc72"}, {'s', "proc73"},
        {'t', "proc74"}, {'u', "proc75"}, {'v', "proc76"}, {'w', "proc77"}, {'x', "proc78"},
        {'y', "proc79"}};
    return kModules;
}

// The path of a golden file with its code's folder (".../golden/hosts/A/x.txt")
// or its code's prefix in the Visa folder (".../golden/hosts/visa/v_x.txt")
// turned to its module's.
inline std::string GoldenHostPath(const std::string& path) {
    const std::string root = "golden/hosts/";
    const size_t at = path.find(root);
    if (at == std::string::npos) return path;
    size_t code = at + root.size();
    if (path.compare(code, 5, "visa/") == 0) code += 5;
    if (code + 1 >= path.size() || (path[code + 1] != '/' && path[code + 1] != '_')) return path;
    const auto it = GoldenModules().find(path[code]);
    if (it == GoldenModules().end()) return path;
    std::string out = path;
    out.replace(code, 1, it->second);
    return out;
}

}  // namespace test
