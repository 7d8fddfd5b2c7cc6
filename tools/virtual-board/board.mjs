// MicroPython's own REPL as a board on a UART: bytes in on stdin, the console out on stdout.
//   node board.mjs [--version 1.27|1.29] [--files DIR] [--export DIR] [--consumed-fd FD]
// --files puts the files and folders of DIR on the board at start (a main.py there runs, as
// after power-up); --export writes the board's tree into DIR when the board stops (stdin
// closed, SIGINT or SIGTERM). SIGHUP soft-resets the board, as its reset line would.
//
// This thread is the board's UART: it takes input and passes output on at once, whatever the
// program on the board does. The board's processor runs MicroPython in a worker thread
// (processor.mjs); the two share the input and output rings of shared.mjs.
//
// Interrupts: a Ctrl-C, a reset or a stop has to reach the processor while a program runs,
// even a `while True: pass` that calls nothing outside MicroPython. Node's inspector can run a
// function on another thread in the middle of its code (that is how a debugger pauses a busy
// loop), so this thread keeps an inspector session on the worker and runs the worker's
// boardInterrupt() there, as a UART's interrupt line runs its handler.
import fs from "node:fs";
import inspector from "node:inspector";
import net from "node:net";
import { MessageChannel, Worker } from "node:worker_threads";
import * as S from "./shared.mjs";

const versions = { "1.27": "micropython-1.27", "1.29": "micropython-1.29" };
const args = process.argv.slice(2);
const option = (name) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : undefined;
};
const version = option("--version") ?? "1.29";
if (!versions[version]) {
    process.stderr.write(`unknown MicroPython version ${version}; known: ${Object.keys(versions).join(", ")}\n`);
    process.exit(2);
}

const shared = S.makeShared();
const control = new Int32Array(shared.control);
const input = new Uint8Array(shared.input);
const output = new Uint8Array(shared.output);

const wake = () => {
    Atomics.add(control, S.EVENT, 1);
    Atomics.notify(control, S.EVENT);
};

// ---- The interrupt line --------------------------------------------------------------------

const session = new inspector.Session();
session.connect();
let workerSession;
let interruptPending = false;
let messageId = 0;
const interrupt = () => {
    if (workerSession === undefined) {
        interruptPending = true;
        return;
    }
    session.post("NodeWorker.sendMessageToWorker", {
        sessionId: workerSession,
        message: JSON.stringify({
            id: ++messageId,
            method: "Runtime.evaluate",
            params: { expression: "globalThis.boardInterrupt?.()" },
        }),
    });
};
session.on("NodeWorker.attachedToWorker", ({ params }) => {
    workerSession = params.sessionId;
    if (interruptPending)
        interrupt();
});
session.post("NodeWorker.enable", { waitForDebuggerOnStart: false });

// The processor rings this when it puts output while this thread waits for some (see pass).
const bell = new MessageChannel();
bell.port1.unref();

const worker = new Worker(new URL("./processor.mjs", import.meta.url), {
    workerData: {
        version: versions[version],
        files: option("--files"),
        exportDir: option("--export"),
        consumedFd: option("--consumed-fd"),
        shared,
        bell: bell.port2,
    },
    transferList: [bell.port2],
    stdout: false,
    stderr: false,
});
worker.on("error", (e) => {
    process.stderr.write(`virtual board: ${e?.stack ?? e}\n`);
    process.exit(1);
});

// ---- Output: whatever the processor printed goes on as soon as the line takes it -----------

// A socket on a pipe writes without blocking this thread when the line is full; a file or a
// terminal takes its bytes through Node's thread pool.
let out;
try {
    out = new net.Socket({ fd: 1, readable: false });
    out.on("error", () => {});
} catch {
    out = { write: (chunk, done) => fs.write(1, chunk, () => done()) };
}
//
// With nothing to pass on, this thread says it waits (OUT_WAITING) and the processor rings the
// bell with its next byte. A message, not Atomics.waitAsync: on Node 20 a waitAsync now and then
// stays pending for good although the processor has notified it, and the board falls silent
// in the middle of a line. `idle` keeps a bell that comes late from starting a second pass.
let idle = false;
const pass = () => {
    idle = false;
    const read = Atomics.load(control, S.OUT_READ);
    const write = Atomics.load(control, S.OUT_WRITE);
    const count = (write - read) | 0;
    if (count === 0) {
        idle = true;
        Atomics.store(control, S.OUT_WAITING, 1);
        // A byte put before the flag was up rang no bell.
        if (Atomics.load(control, S.OUT_WRITE) !== write) {
            idle = false;
            setImmediate(pass);
        }
        return;
    }
    const chunk = Buffer.alloc(count);
    for (let i = 0; i < count; ++i)
        chunk[i] = output[(read + i) & (S.OUT_SIZE - 1)];
    Atomics.store(control, S.OUT_READ, (read + count) | 0);
    Atomics.notify(control, S.OUT_READ);
    out.write(chunk, pass);
};
bell.port1.on("message", () => {
    if (idle)
        pass();
});
pass();

// ---- Input ---------------------------------------------------------------------------------

// What doesn't fit into the input ring waits here, and stdin pauses meanwhile.
let backlog = [];
const feed = () => {
    let ctrlC = false;
    while (backlog.length) {
        const chunk = backlog[0];
        const write = Atomics.load(control, S.IN_WRITE);
        const room = S.IN_SIZE - ((write - Atomics.load(control, S.IN_READ)) | 0);
        const n = Math.min(room, chunk.length);
        for (let i = 0; i < n; ++i) {
            input[(write + i) & (S.IN_SIZE - 1)] = chunk[i];
            if (chunk[i] === 0x03) {
                Atomics.store(control, S.IN_WRITE, (write + i + 1) | 0);
                Atomics.add(control, S.CTRL_C, 1);
                ctrlC = true;
            }
        }
        Atomics.store(control, S.IN_WRITE, (write + n) | 0);
        if (n < chunk.length) {
            backlog[0] = chunk.subarray(n);
            break;
        }
        backlog.shift();
    }
    wake();
    if (ctrlC)
        interrupt();
    if (backlog.length) {
        process.stdin.pause();
        setTimeout(feed, 10);
    } else {
        process.stdin.resume();
    }
};
process.stdin.on("data", (chunk) => {
    backlog.push(chunk);
    if (backlog.length === 1)
        feed();
});

// ---- Reset and stop ------------------------------------------------------------------------

// A reset ends a running program; one that swallows the interrupt is interrupted again.
const reset = () => {
    Atomics.store(control, S.RESET, 1);
    wake();
    interrupt();
    const again = setInterval(() => {
        if (Atomics.load(control, S.RESET) === 0)
            clearInterval(again);
        else
            interrupt();
    }, 100);
};
process.on("SIGHUP", reset);

// The processor writes the files out (--export) and says so; then the process ends. If it
// doesn't answer within a second (a program that can't be interrupted), the board ends
// without its files.
// The second counts from when MicroPython is up, so that a board stopped as it starts still
// writes its files.
let stopping = false;
let up = false;
const stop = () => {
    if (stopping)
        return;
    stopping = true;
    Atomics.store(control, S.STOP, 1);
    wake();
    interrupt();
    if (up)
        setTimeout(() => process.exit(0), 1000);
};
worker.on("message", (message) => {
    if (message === "stopped")
        process.exit(0);
    if (message === "up") {
        up = true;
        if (stopping) {
            interrupt();
            setTimeout(() => process.exit(0), 1000);
        }
    }
});
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
process.stdin.on("end", stop);
