#include "line/escape_tracker.h"

void EscapeTracker::feed(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x18 || byte == 0x1A) { // CAN and SUB cancel any sequence
        state_ = State::Text;
        return;
    }
    switch (state_) {
    case State::Text:
        state_ = byte == 0x1B ? State::Escape : State::Text;
        break;
    case State::Escape:
        if (c == '[') {
            state_ = State::Csi;
        } else if (c == ']' || c == 'P' || c == '^' || c == '_' || c == 'X') {
            state_ = State::String; // OSC, DCS, PM, APC, SOS: until BEL or ST
        } else if (byte >= 0x30 && byte <= 0x7E) {
            state_ = State::Text; // a final byte
        }                         // an intermediate byte (0x20 to 0x2F) keeps the sequence open
        break;
    case State::Csi:
        if (byte >= 0x40 && byte <= 0x7E) {
            state_ = State::Text;
        }
        break;
    case State::String:
        state_ = byte == 0x07 ? State::Text : byte == 0x1B ? State::StringEscape : State::String;
        break;
    case State::StringEscape: // ESC \ is ST; ESC and anything else starts anew
        state_ = c == '\\' ? State::Text : State::Escape;
        if (state_ == State::Escape) {
            feed(c);
        }
        break;
    }
}
