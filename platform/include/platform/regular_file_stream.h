// Standard streams on files opened by OpenRegularFile, for the readers and
// writers that are written against std::ifstream and std::ofstream: they
// behave as those do (open, is_open, close, a failed open sets failbit),
// except that a link or any other name that is not a regular file is
// refused (and reported) instead of followed, and a file they create is
// owner-only. Binary and text mode are the same here.
#pragma once
#include <ext/stdio_filebuf.h>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace platform {

namespace detail {

class RegularFileBuffer {
  protected:
    // Opens the buffer on path; mode as an fstream takes it (in, out, app,
    // trunc). False when the file cannot be opened or was refused.
    bool OpenBuffer(const std::string& path, std::ios_base::openmode mode);
    bool CloseBuffer();

    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
};

}  // namespace detail

template <class Stream, std::ios_base::openmode Direction>
class RegularFileStream : private detail::RegularFileBuffer, public Stream {
  public:
    RegularFileStream() : Stream(nullptr) {}
    explicit RegularFileStream(const std::string& path, std::ios_base::openmode mode = Direction)
        : Stream(nullptr) {
        open(path, mode);
    }
    void open(const std::string& path, std::ios_base::openmode mode = Direction) {
        if (OpenBuffer(path, mode | Direction)) {
            this->rdbuf(buffer_.get());
            this->clear();
        } else {
            this->setstate(std::ios_base::failbit);
        }
    }
    bool is_open() const { return buffer_ != nullptr; }
    void close() {
        const bool closed = CloseBuffer();
        this->rdbuf(nullptr);
        if (!closed) this->setstate(std::ios_base::failbit);
    }
};

using InFile = RegularFileStream<std::istream, std::ios_base::in>;
using OutFile = RegularFileStream<std::ostream, std::ios_base::out>;

}  // namespace platform
