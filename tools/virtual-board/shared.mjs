// What the board's UART side (board.mjs, Node's main thread) and its processor
// (processor.mjs, a worker thread that runs MicroPython) share: control words and two rings.

// Indexes into the control words (an Int32Array).
export const EVENT = 0; // bumped and notified on every input byte, reset and stop
export const IN_WRITE = 1; // bytes ever put into the input ring (wraps as int32)
export const IN_READ = 2; // bytes ever taken from it
export const CTRL_C = 3; // Ctrl-C bytes waiting in the input ring
export const RESET = 4; // a reset asked for and not yet begun
export const STOP = 5; // the board is to stop
export const OUT_WRITE = 6; // bytes ever put into the output ring
export const OUT_READ = 7; // bytes ever taken from it
export const OUT_WAITING = 8; // 1 while the UART side waits for output (ring its bell)
export const WORDS = 16;

// Power-of-two sizes, so that a counter masked is a position. The input ring holds what a
// writer sends while a program runs (without --rx-buffer nothing limits it but this).
export const IN_SIZE = 1 << 20;
export const OUT_SIZE = 1 << 16;

export const makeShared = () => ({
    control: new SharedArrayBuffer(WORDS * 4),
    input: new SharedArrayBuffer(IN_SIZE),
    output: new SharedArrayBuffer(OUT_SIZE),
});
