// MicroPython's own REPL as a board on a UART: bytes in on stdin, the console out on stdout.
//   node board.mjs [--version 1.27|1.29] [--files DIR] [--export DIR] [--consumed-fd FD]
// --files puts the files and folders of DIR on the board at start; --export writes the board's tree into
// DIR when the board stops (stdin closed, SIGINT or SIGTERM).
import fs from "node:fs";
import path from "node:path";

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
const { loadMicroPython } = await import(`./node_modules/${versions[version]}/micropython.mjs`);

// A board's console turns every LF it prints into CR LF; the web port prints bare LFs.
let pending = [];
let lastByte = 0;
const console_out = (bytes) => {
    for (const b of bytes) {
        if (b === 0x0a && lastByte !== 0x0d)
            pending.push(0x0d);
        pending.push(b);
        lastByte = b;
    }
};
const flush = () => {
    if (pending.length) {
        process.stdout.write(Buffer.from(pending));
        pending = [];
    }
};

const mp = await loadMicroPython({ stdout: console_out, stderr: console_out, linebuffer: false });
const home = "/board";
mp.FS.mkdir(home);
mp.FS.chdir(home);

// Whole trees both ways, so that projects with folders can be put on the board and checked.
const putTree = (from, to) => {
    for (const name of fs.readdirSync(from)) {
        const source = path.join(from, name);
        const target = `${to}/${name}`;
        if (fs.statSync(source).isDirectory()) {
            mp.FS.mkdir(target);
            putTree(source, target);
        } else if (fs.statSync(source).isFile()) {
            mp.FS.writeFile(target, fs.readFileSync(source));
        }
    }
};
const takeTree = (from, to) => {
    fs.mkdirSync(to, { recursive: true });
    for (const name of mp.FS.readdir(from)) {
        if (name === "." || name === "..")
            continue;
        const source = `${from}/${name}`;
        const mode = mp.FS.stat(source).mode;
        if (mp.FS.isDir(mode))
            takeTree(source, path.join(to, name));
        else if (mp.FS.isFile(mode))
            fs.writeFileSync(path.join(to, name), mp.FS.readFile(source));
    }
};

const filesDir = option("--files");
if (filesDir)
    putTree(filesDir, home);

let stopped = false;
const stop = () => {
    if (stopped)
        return;
    stopped = true;
    flush();
    const exportDir = option("--export");
    if (exportDir)
        takeTree(home, exportDir);
    process.exit(0);
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);

// A soft reset, as a board does it: variables, imported modules and helpers are gone, boot.py
// and main.py run where they are (their errors print as tracebacks, as on a board; what they
// define stays for the prompt), and the board greets with its banner and a fresh prompt. Files
// stay.
const softReset = () => {
    console_out(Buffer.from("MPY: soft reboot\n"));
    mp.runPython(
        "import sys as _s\n_s.modules.clear()\n" +
            "for _k in list(globals()):\n    if _k != '__name__':\n        del globals()[_k]\n" +
            "globals().pop('_k', None)\n",
    );
    mp.FS.chdir(home);
    flush();
    mp.runPython(
        "import os as _o, sys as _s\n" +
            "for _f in ('boot.py', 'main.py'):\n" +
            "    if _f in _o.listdir():\n" +
            "        try:\n" +
            "            execfile(_f)\n" +
            "        except Exception as _e:\n" +
            "            _s.print_exception(_e)\n" +
            "for _k in ('_o', '_s', '_f', '_e'):\n    globals().pop(_k, None)\n" +
            "globals().pop('_k', None)\n",
    );
    mp.replInit();
    flush();
};
// SIGHUP resets the board on demand, as its reset line or a watchdog would.
process.on("SIGHUP", softReset);

mp.replInit();
flush();

// With --consumed-fd the board tells how many bytes of its input it has taken, so that the
// device can keep a UART's input buffer: the REPL takes input only while it waits for a line.
const consumedFd = option("--consumed-fd");
const reportTaken = (count) => {
    if (consumedFd !== undefined && count > 0)
        fs.writeSync(Number(consumedFd), `${count}\n`);
};

process.stdin.on("data", (chunk) => {
    let taken = 0;
    for (const c of chunk) {
        ++taken;
        // A line end or Ctrl-D may run code, and nothing more is taken until it is done.
        const mayRun = c === 0x0d || c === 0x0a || c === 0x04;
        if (mayRun) {
            reportTaken(taken);
            taken = 0;
            flush();
        }
        // Ctrl-D at an empty prompt asks for a soft reset, as on a board.
        if (mp.replProcessChar(c) !== 0)
            softReset();
        if (mayRun)
            flush();
    }
    reportTaken(taken);
    flush();
});
process.stdin.on("end", stop);
