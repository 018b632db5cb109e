// ANSI as a DOS door meant it: where ANSI.SYS and a modern terminal differ
// in a way doors rely on, the door's sequence becomes one that draws the
// same on the caller's terminal. One table; every other byte passes as it is.
#pragma once

#include <string>
#include <string_view>

class AnsiSys {
public:
    // Appends bytes to *out with every sequence of the table replaced; a
    // sequence cut by the end of a read is held until the next one.
    void feed(std::string_view bytes, std::string* out);
    // Appends what is held, as it came.
    void flush(std::string* out);

private:
    std::string pending_; // the start of a sequence of the table
};
