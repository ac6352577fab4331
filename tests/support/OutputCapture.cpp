/*
 * Points a descriptor at an unlinked temporary file and returns what arrived there once the
 * descriptor is restored.
 */
#include "tests/support/OutputCapture.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace testsupport {

namespace {
void flushAll()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}
} // namespace

OutputCapture::OutputCapture(int fd) : fd_(fd)
{
    // Text buffered before the capture has to reach the old target first, or it would land in the
    // file.
    flushAll();
    char name[] = "/tmp/capture-XXXXXX";
    file_ = mkstemp(name);
    unlink(name);
    saved_ = dup(fd_);
    dup2(file_, fd_);
}

OutputCapture::~OutputCapture()
{
    stop();
}

std::string OutputCapture::stop()
{
    if (stopped_)
        return text_;
    stopped_ = true;
    flushAll();
    dup2(saved_, fd_);
    close(saved_);
    // The duplicated descriptor shares this file's offset, which the captured writes left at their
    // end.
    lseek(file_, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(file_, buf, sizeof buf)) > 0)
        text_.append(buf, static_cast<size_t>(n));
    close(file_);
    return text_;
}

} // namespace testsupport
