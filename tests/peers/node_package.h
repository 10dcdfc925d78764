// The outside peers that run on Node.js use npm packages that the install
// step (scripts/install-deps.sh, which `make test` runs first) installs
// from each peer's lock file. A test never installs them: a run of the
// tests reaches no registry. A test whose package is missing fails with
// the text below instead.
#pragma once
#include <filesystem>
#include <string>

namespace peers {

// Empty when the package is installed in the peer's folder; otherwise what
// is missing and what installs it.
inline std::string MissingNodePackage(const std::string& peerDir, const std::string& package) {
    if (std::filesystem::exists(peerDir + "/node_modules/" + package + "/package.json")) return {};
    return "the npm package " + package + " of the test peer in " + peerDir +
           " is not installed; scripts/install-deps.sh (which make test runs) installs it";
}

}  // namespace peers
