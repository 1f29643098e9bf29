// Whether a board answers on the port selected in PINWEAVE, asked before a transfer: a port
// with nothing on it floats its request line high and would swallow a whole file at full
// speed. The decoder chip's address tells a board that is there.
#pragma once

namespace museload {

// A start, the chip's write address and a stop, until the chip acknowledges: a chip just out
// of reset leaves its first few addressings unanswered, so drivers try about 50 times, a
// millisecond apart. Nothing is streamed.
bool board_answers();

}  // namespace museload
