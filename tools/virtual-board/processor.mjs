// The board's processor: MicroPython's REPL in a worker thread of its own, so that a program
// can run as long as it likes while the UART side (board.mjs) goes on taking input, passing
// output on and answering signals.
//
// Input comes through a shared ring, output goes out through another. The REPL takes input
// only while it waits at its prompt; while code runs, what arrives waits in the ring, as in a
// UART's buffer. A Ctrl-C that arrives while code runs is the board's interrupt: it leaves the
// ring and raises KeyboardInterrupt. The UART side makes this thread look at it at once, from
// whatever it runs (see board.mjs); besides, the two ways out of running code that the web port
// has, the tick counter (time.sleep is a busy loop around it) and the console, look too.
import fs from "node:fs";
import { parentPort, workerData } from "node:worker_threads";
import * as S from "./shared.mjs";

const { version, files, exportDir, consumedFd } = workerData;
const control = new Int32Array(workerData.shared.control);
const input = new Uint8Array(workerData.shared.input);
const output = new Uint8Array(workerData.shared.output);

let mp; // MicroPython, once loaded
let fileRunning = false; // boot.py or main.py runs (the REPL's own runs it tells itself)
let muted = false; // a reset interrupts the program: its traceback and prompt don't show
let wakeSleep = false; // an interrupt is on its way: a time.sleep going on ends now
let stopped = false;

// ---- Output: the console, LF as CR LF, into the output ring -------------------------------

let lastByte = 0;
const put = (b) => {
    for (;;) {
        const write = Atomics.load(control, S.OUT_WRITE);
        const read = Atomics.load(control, S.OUT_READ);
        if (((write - read) | 0) < S.OUT_SIZE) {
            output[write & (S.OUT_SIZE - 1)] = b;
            Atomics.store(control, S.OUT_WRITE, (write + 1) | 0);
            if (Atomics.exchange(control, S.OUT_WAITING, 0) === 1)
                workerData.bell.postMessage(0);
            return;
        }
        // The line is full: the program waits for it, as print does on a board, but still
        // answers an interrupt or a stop.
        attention();
        if (stopped)
            return;
        Atomics.wait(control, S.OUT_READ, read, 50);
    }
};
const consoleOut = (bytes) => {
    attention();
    if (muted || stopped)
        return;
    // What the REPL took is told before its echo leaves: a writer paced by the echo sends more
    // at once, and the device's input buffer must already count those bytes out.
    reportTaken(taken);
    taken = 0;
    for (const b of bytes) {
        if (b === 0x0a && lastByte !== 0x0d)
            put(0x0d);
        put(b);
        lastByte = b;
    }
};

// ---- Input -------------------------------------------------------------------------------

const available = () => (Atomics.load(control, S.IN_WRITE) - Atomics.load(control, S.IN_READ)) | 0;
const take = () => {
    const read = Atomics.load(control, S.IN_READ);
    const c = input[read & (S.IN_SIZE - 1)];
    Atomics.store(control, S.IN_READ, (read + 1) | 0);
    if (c === 0x03)
        Atomics.sub(control, S.CTRL_C, 1);
    return c;
};
// With --consumed-fd the board tells how many bytes of its input it has taken, so that the
// device can keep a UART's input buffer (and where a soft reset begins, see softReset). `taken` bytes are taken and not yet told.
let taken = 0;
const reportTaken = (count) => {
    if (consumedFd !== undefined && count > 0)
        fs.writeSync(Number(consumedFd), `${count}\n`);
};
// Takes the first Ctrl-C out of the bytes that wait: the bytes before it move up by one.
// Only the UART side writes beyond the unread bytes, so this is safe while it adds more.
const takeCtrlC = () => {
    const read = Atomics.load(control, S.IN_READ);
    const write = Atomics.load(control, S.IN_WRITE);
    const mask = S.IN_SIZE - 1;
    for (let i = read; i !== write; i = (i + 1) | 0) {
        if (input[i & mask] !== 0x03)
            continue;
        for (let j = i; j !== read; j = (j - 1) | 0)
            input[j & mask] = input[(j - 1) & mask];
        Atomics.store(control, S.IN_READ, (read + 1) | 0);
        Atomics.sub(control, S.CTRL_C, 1);
        reportTaken(1);
        return true;
    }
    return false;
};

// ---- Interrupts ----------------------------------------------------------------------------

// Code runs where a board would let Ctrl-C interrupt it: the REPL sets its interrupt character
// while it executes a line and clears it when done (and drops an interrupt that came too late).
const interruptible = () => fileRunning || mp._module._mp_hal_get_interrupt_char() === 3;
let interrupted = false; // for input(), which waits for a line
const interrupt = () => {
    mp._module._mp_sched_keyboard_interrupt();
    wakeSleep = true;
    interrupted = true;
};

// Export once, then tell the UART side, which ends the process. The program may go on running
// until then; its output no longer shows.
const stop = () => {
    if (stopped)
        return;
    stopped = true;
    if (exportDir)
        takeTree("/board", exportDir);
    parentPort.postMessage("stopped");
};

// Looks at what the UART side asks for. It runs from the console and tick hooks and, at any
// moment, from the UART side's interrupt (which may land inside a hook: then the outer call
// goes round once more instead of both working on the input ring at once).
let attending = false;
let again = false;
const attention = () => {
    if (!mp)
        return;
    if (attending) {
        again = true;
        return;
    }
    attending = true;
    do {
        again = false;
        if (Atomics.load(control, S.STOP))
            stop();
        if (stopped)
            break;
        if (Atomics.load(control, S.RESET) !== 0) {
            // A reset ends the program at once; its traceback and prompt are not shown. The
            // program is interrupted again as long as it catches the interrupt and goes on.
            if (interruptible()) {
                muted = true;
                interrupt();
            }
        } else if (Atomics.load(control, S.CTRL_C) > 0 && interruptible() && takeCtrlC()) {
            interrupt();
        }
    } while (again);
    attending = false;
};
globalThis.boardInterrupt = attention;

// ---- Time ----------------------------------------------------------------------------------

// time.sleep waits in a busy loop around this counter. Asked again and again within the same
// millisecond, it lets the thread rest for the rest of that millisecond (an input event wakes it
// early), so that a sleeping program costs little. After an interrupt it jumps by 2**30 ms: a
// sleep in progress ends at once, and time.ticks_ms(), which counts modulo 2**30, doesn't see it.
let lastTicks = -1;
let sameTicks = 0;
let ticksOffset = 0;
const ticks = (realTicks) => () => {
    attention();
    if (wakeSleep) {
        wakeSleep = false;
        ticksOffset = (ticksOffset + 2 ** 30) % 2 ** 32;
    }
    let now = realTicks();
    if (now === lastTicks) {
        if (++sameTicks > 20) {
            Atomics.wait(control, S.EVENT, Atomics.load(control, S.EVENT), 1);
            now = realTicks();
        }
    } else {
        lastTicks = now;
        sameTicks = 0;
    }
    return (now + ticksOffset) % 2 ** 32;
};

// The package's loader builds the imports itself; the tick counter is changed on the way in.
const instantiate = WebAssembly.instantiate;
WebAssembly.instantiate = function (binary, imports) {
    if (imports?.env?.mp_js_ticks_ms)
        imports.env.mp_js_ticks_ms = ticks(imports.env.mp_js_ticks_ms);
    return instantiate.call(this, binary, imports);
};

const { loadMicroPython } = await import(`./node_modules/${version}/micropython.mjs`);
mp = await loadMicroPython({ stdout: consoleOut, stderr: consoleOut, linebuffer: false });
const home = "/board";
mp.FS.mkdir(home);
mp.FS.chdir(home);

// ---- Files ---------------------------------------------------------------------------------

// Whole trees both ways, so that projects with folders can be put on the board and checked.
const putTree = (from, to) => {
    for (const name of fs.readdirSync(from)) {
        const source = `${from}/${name}`;
        const target = `${to}/${name}`;
        if (fs.statSync(source).isDirectory()) {
            mp.FS.mkdir(target);
            putTree(source, target);
        } else if (fs.statSync(source).isFile()) {
            mp.FS.writeFile(target, fs.readFileSync(source));
        }
    }
};
function takeTree(from, to) {
    fs.mkdirSync(to, { recursive: true });
    for (const name of mp.FS.readdir(from)) {
        if (name === "." || name === "..")
            continue;
        const source = `${from}/${name}`;
        const mode = mp.FS.stat(source).mode;
        if (mp.FS.isDir(mode))
            takeTree(source, `${to}/${name}`);
        else if (mp.FS.isFile(mode))
            fs.writeFileSync(`${to}/${name}`, mp.FS.readFile(source));
    }
}
if (files)
    putTree(files, home);
parentPort.postMessage("up");
attention(); // a stop that came while MicroPython loaded

// ---- input() --------------------------------------------------------------------------------

// The web port's input() reads its console from nowhere: it would wait for ever, deaf to
// Ctrl-C. On this board it reads a line from the input buffer, echoed, as on a board's UART
// (Backspace takes back a character; a LF right after a CR is the same line end). A Ctrl-C
// gives null, and the Python side lets the interrupt out.
let lastInput = 0;
const readLine = (prompt) => {
    if (prompt)
        consoleOut(Buffer.from(prompt));
    const line = [];
    interrupted = false;
    for (;;) {
        const event = Atomics.load(control, S.EVENT);
        attention();
        if (stopped || interrupted)
            return null;
        if (available() === 0) {
            Atomics.wait(control, S.EVENT, event, 1000);
            continue;
        }
        const c = take();
        reportTaken(1);
        const previous = lastInput;
        lastInput = c;
        if (c === 0x03) {
            interrupt();
            return null;
        }
        if (c === 0x0d || (c === 0x0a && previous !== 0x0d)) {
            consoleOut(Buffer.from("\n"));
            return Buffer.from(line).toString("utf8");
        }
        if ((c === 0x08 || c === 0x7f) && line.length) {
            line.pop();
            consoleOut(Buffer.from("\b \b"));
        } else if (c >= 0x20 && c !== 0x7f) {
            line.push(c);
            consoleOut([c]);
        }
    }
};
mp.registerJsModule("_uart", { readline: readLine });
mp.runPython(
    "def _install():\n" +
        "    import builtins, _uart\n" +
        "    def input(prompt=''):\n" +
        "        while True:\n" +
        "            line = _uart.readline(str(prompt))\n" +
        "            if line is not None:\n" +
        "                return line\n" +
        "    builtins.input = input\n" +
        "_install()\n" +
        "del _install\n",
);

// ---- Start and soft reset ------------------------------------------------------------------

// boot.py, then main.py, where they are, as a board runs them after power-up and after a soft
// reset: their errors print as tracebacks (a Ctrl-C too; without the frame of the code that
// runs the file), what they define stays for the prompt. An interrupt that comes as a file
// ends is dropped, as the REPL drops one.
const runFiles = () => {
    for (const name of ["boot.py", "main.py"]) {
        if (stopped || !mp.FS.analyzePath(`${home}/${name}`).exists)
            continue;
        fileRunning = true;
        try {
            mp.runPython(
                "import sys as _s\n" +
                    "try:\n" +
                    `    execfile('${name}')\n` +
                    "except BaseException as _e:\n" +
                    "    _b = __import__('io').StringIO()\n" +
                    "    _s.print_exception(_e, _b)\n" +
                    "    _t = _b.getvalue().split('\\n')\n" +
                    "    print('\\n'.join(_t[:1] + _t[2:]), end='')\n",
            );
        } catch {
            // A reset interrupts again as long as the file runs, in the lines above too.
        }
        fileRunning = false;
        try {
            mp.runPython("for _k in (0,):\n    pass\n");
        } catch {}
        mp.runPython(
            "for _k in ('_s', '_e', '_b', '_t'):\n    globals().pop(_k, None)\n" +
                "globals().pop('_k', None)\n",
        );
    }
};

// A soft reset, as a board does it: variables, imported modules and helpers are gone, boot.py
// and main.py run, and the board greets with its banner and a fresh prompt. Files stay.
const softReset = () => {
    muted = false;
    // Where in the output the reset begins: the device closes the WebREPL's client there, as a
    // board closes its sockets before it says "soft reboot".
    if (consumedFd !== undefined)
        fs.writeSync(Number(consumedFd), `reset ${Atomics.load(control, S.OUT_WRITE) >>> 0}\n`);
    consoleOut(Buffer.from("MPY: soft reboot\n"));
    mp.runPython(
        "import sys as _s\n_s.modules.clear()\n" +
            "for _k in list(globals()):\n    if _k != '__name__':\n        del globals()[_k]\n" +
            "globals().pop('_k', None)\n",
    );
    mp.FS.chdir(home);
    runFiles();
    mp.replInit();
};

// Power-up.
runFiles();
mp.replInit();

// ---- The REPL takes input while it waits at its prompt ------------------------------------

// Every wait of this thread has a time limit, even where an event is sure to come: Node ends a
// worker at exit by interrupting it, and a wait that no interrupt wakes would hold the exit.
for (;;) {
    const event = Atomics.load(control, S.EVENT);
    if (Atomics.load(control, S.STOP) || stopped) {
        stop();
        Atomics.wait(control, S.EVENT, event, 50); // until the UART side ends the process
        continue;
    }
    if (Atomics.exchange(control, S.RESET, 0) !== 0) {
        softReset();
        continue;
    }
    if (available() === 0) {
        reportTaken(taken);
        taken = 0;
        Atomics.wait(control, S.EVENT, event, 1000);
        continue;
    }
    const c = take();
    ++taken;
    // A line end or Ctrl-D may run code, and nothing more is taken until it is done.
    if (c === 0x0d || c === 0x0a || c === 0x04) {
        reportTaken(taken);
        taken = 0;
    }
    // Ctrl-D at an empty prompt asks for a soft reset, as on a board.
    if (mp.replProcessChar(c) !== 0)
        softReset();
    muted = false;
}
