// One program on an 80 x 25 terminal of the page: its bytes into xterm.js, the keys
// typed there into the program, the cursor in the colour of its cell, and a line under
// the screen that says what the program is doing (blink is the console's, drawn in its
// bytes as on any terminal). The program's module (createProgram, from the program's own
// script) asks through `terminalPage`: write(bytes), letPaint(), shape(), readKeys(room,
// timeoutMs), and tells it note(cursorAttribute, waitsForLine) before the page paints.
'use strict';

(() => {
  const COLUMNS = 80;
  const ROWS = 25;
  const programName = document.currentScript.dataset.program;

  // The PC's sixteen colours by number, and in the terminal's ANSI order (where the
  // renderer sends the 16 standard colours, brown is ANSI yellow).
  const pc = [
    '#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
    '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff',
  ];
  const ansi = [0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15].map((n) => pc[n]);
  const themeNames = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
  const theme = {background: ansi[0], foreground: ansi[7], cursor: ansi[7]};
  themeNames.forEach((name, i) => {
    theme[name] = ansi[i];
    theme['bright' + name[0].toUpperCase() + name.slice(1)] = ansi[i + 8];
  });

  const term = new Terminal({
    cols: COLUMNS,
    rows: ROWS,
    // DejaVu Sans Mono has every glyph of code page 850; the usual monospace does not.
    fontFamily: '"DejaVu Sans Mono", monospace',
    fontSize: 16,
    scrollback: 0,
    theme,
    drawBoldTextInBrightColors: false,
    // The PC's cursor: a line at the foot of the cell, in the cell's foreground. It stays
    // so when the page has not the focus.
    cursorStyle: 'underline',
    cursorInactiveStyle: 'underline',
  });
  window.term = term;

  // ---- keys ------------------------------------------------------------------------

  // What a test (or anyone) can look at: the state of the current run ('warning' before
  // a start is chosen, 'running', 'waiting' for a 'key' or a 'line', 'ended'), how many
  // times the program's main has been called, and when the run started and ended
  // (performance.now(), milliseconds).
  const program = {
    state: 'starting', waitsFor: null, exitStatus: null, unreadKeys: 0, unparsedWrites: 0,
    startedAt: null, endedAt: null, runs: 0,
  };
  window.program = program;

  const encoder = new TextEncoder();
  let typed = [];  // bytes not yet read by the program
  let wakeReader = null;

  function type(bytes) {
    for (const b of bytes) typed.push(b);
    program.unreadKeys = typed.length;
    if (wakeReader) wakeReader();
  }
  term.onData((text) => type(encoder.encode(text)));
  term.onBinary((text) => type(Array.from(text, (c) => c.charCodeAt(0) & 0xff)));

  // Keys xterm.js keeps for itself or sends without their modifier, as a PC terminal
  // sends them.
  const keptKeys = [
    {key: 'PageUp', shift: true, bytes: '\x1b[5;2~'},
    {key: 'PageDown', shift: true, bytes: '\x1b[6;2~'},
    {key: 'PageUp', alt: true, bytes: '\x1b[5;3~'},
    {key: 'PageDown', alt: true, bytes: '\x1b[6;3~'},
    {code: 'Digit2', ctrl: true, bytes: '\x00'},
  ];
  term.attachCustomKeyEventHandler((event) => {
    if (event.type !== 'keydown') return true;
    const kept = keptKeys.find((k) =>
      (k.key === undefined || k.key === event.key) && (k.code === undefined || k.code === event.code) &&
      !!k.shift === event.shiftKey && !!k.alt === event.altKey && !!k.ctrl === event.ctrlKey);
    if (!kept) return true;
    event.preventDefault();
    type(encoder.encode(kept.bytes));
    return false;
  });

  // ---- the cursor --------------------------------------------------------------------

  // The program tells the attribute of the cell under the cursor before the page paints:
  // the terminal's bytes do not carry the foreground of a blank.
  let cursorColour = theme.cursor;

  function colourCursor(attribute) {
    const colour = pc[attribute & 0x0f];
    if (colour === cursorColour) return;
    cursorColour = colour;
    term.options.theme = {...theme, cursor: colour};
  }

  // ---- what the program is doing ------------------------------------------------------

  const statusLine = document.getElementById('estado');
  const againButton = document.getElementById('otra-vez');
  const warning = document.getElementById('aviso');
  const startButton = document.getElementById('empezar');

  const says = {
    notStarted: 'El programa no ha empezado.',
    running: 'El programa está en marcha.',
    key: 'El programa espera una tecla.',
    line: 'El programa espera una línea: escriba y pulse Intro.',
    ended: (status) => `El programa ha terminado con el estado ${status}.`,
  };
  // Between two keys of a line the program runs for a moment: the line says so only when
  // it runs for longer, so that a screen reader is not told at every key.
  const RUNNING_SAID_AFTER_MS = 300;
  let sayLater = null;

  function say(text, afterMs = 0) {
    clearTimeout(sayLater);
    sayLater = null;
    if (afterMs > 0) {
      sayLater = setTimeout(() => say(text), afterMs);
    } else if (statusLine.textContent !== text) {
      statusLine.textContent = text;
    }
  }

  // ---- the program's WebAssembly ------------------------------------------------------

  // Served, the program's script fetches its .wasm beside it. A page opened from file://
  // cannot fetch, but it can load a script: the site gives the same WebAssembly in
  // base64 in one, which calls programWebAssembly(base64).
  let webAssembly = null;

  function loadWebAssembly() {
    if (location.protocol !== 'file:') return Promise.resolve(undefined);
    if (webAssembly) return webAssembly;
    webAssembly = new Promise((resolve, reject) => {
      window.programWebAssembly = (base64) => resolve(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
      const script = document.createElement('script');
      script.src = `${programName}.wasm.js`;
      script.onerror = () => reject(new Error(`${script.src} did not load`));
      document.head.appendChild(script);
    });
    return webAssembly;
  }

  // ---- running the program ----------------------------------------------------------

  function isExit(error) {
    return error && (error.name === 'ExitStatus' || /^ExitStatus/.test(String(error)));
  }

  let runs = 0;

  async function start() {
    const run = ++runs;
    const current = () => run === runs;
    typed = [];
    program.unreadKeys = 0;
    wakeReader = null;
    term.reset();
    if (warning) warning.hidden = true;
    program.state = 'running';
    program.exitStatus = null;
    program.startedAt = program.endedAt = null;
    say(says.running);
    let waitsForLine = false;

    const finish = (status) => {
      if (!current() || program.state === 'ended') return;
      program.endedAt = performance.now();
      program.state = 'ended';
      program.exitStatus = status;
      say(says.ended(status));
      againButton.focus();
    };

    // A run that was replaced by a new one neither writes nor reads any more.
    const terminalPage = {
      ending: false,
      write(bytes) {
        if (!current()) return;
        ++program.unparsedWrites;
        term.write(bytes, () => --program.unparsedWrites);
      },
      // The cursor's colour changes when the bytes written before it have been parsed,
      // with the screen it belongs to.
      note(cursorAttribute, line) {
        if (!current()) return;
        term.write('', () => colourCursor(cursorAttribute));
        waitsForLine = line;
      },
      // Once what was written is parsed, one frame, and then a task after its paint.
      letPaint() {
        if (!current()) return new Promise(() => {});
        return new Promise((resolve) => term.write('', () =>
          requestAnimationFrame(() => setTimeout(resolve, 0))));
      },
      // The theme holds the PC's sixteen colours: the 16-colour forms show them exactly,
      // in a third of the bytes of 24-bit colour.
      shape() {
        return {columns: term.cols, rows: term.rows, truecolor: false};
      },
      readKeys(room, timeoutMs) {
        if (!current()) return new Promise(() => {});
        const take = () => {
          const bytes = Uint8Array.from(typed.splice(0, room));
          program.unreadKeys = typed.length;
          return bytes;
        };
        if (typed.length > 0 || timeoutMs === 0) return Promise.resolve(take());
        program.state = 'waiting';
        program.waitsFor = waitsForLine ? 'line' : 'key';
        say(waitsForLine ? says.line : says.key);
        const resume = (bytes) => {
          if (!current()) return bytes;
          program.state = 'running';
          say(says.running, RUNNING_SAID_AFTER_MS);
          return bytes;
        };
        return new Promise((resolve) => {
          let timer = null;
          wakeReader = () => {
            wakeReader = null;
            if (timer !== null) clearTimeout(timer);
            resolve(resume(take()));
          };
          if (timeoutMs > 0) {
            timer = setTimeout(() => {
              wakeReader = null;
              resolve(resume(new Uint8Array(0)));
            }, timeoutMs);
          }
        });
      },
    };

    let module = null;
    const wasmBinary = await loadWebAssembly();
    if (!current()) return;
    module = await createProgram({
      terminalPage,
      wasmBinary,
      print: (text) => console.log(text),
      printErr: (text) => console.error(text),
      // exit(n) ends up here, also from a program resumed after a wait. While main runs
      // as an asynchronous call, Emscripten's exit skips the program's exit handlers
      // (the console's last output and its hand-back among them): they run here, where
      // the program can no longer be suspended.
      quit: (status, toThrow) => {
        if (current() && module && !terminalPage.ending) {
          terminalPage.ending = true;
          module.___funcs_on_exit();
        }
        finish(status);
        throw toThrow;
      },
    });
    if (!current()) return;
    term.focus();
    program.startedAt = performance.now();
    ++program.runs;
    try {
      const status = await module.ccall('main', 'number', [], [], {async: true});
      // main returned: exit runs the program's exit handlers, the hand-back among them.
      try {
        module._exit(status);
      } catch (error) {
        if (!isExit(error)) throw error;
      }
      finish(status);
    } catch (error) {
      if (!isExit(error)) {
        say('El programa ha fallado: ' + error);
        program.state = 'ended';
        throw error;
      }
    }
  }

  // A page that warns (destellos' flashing) calls the program only once the user has
  // read the warning and chosen to start, every time.
  function offerStart() {
    if (!warning) {
      start();
      return;
    }
    ++runs;  // a run still going is replaced, as by a new start
    typed = [];
    program.unreadKeys = 0;
    wakeReader = null;
    term.reset();
    program.state = 'warning';
    program.exitStatus = null;
    warning.hidden = false;
    say(says.notStarted);
    startButton.focus();
  }

  window.addEventListener('unhandledrejection', (event) => {
    if (isExit(event.reason)) event.preventDefault();
  });
  window.addEventListener('error', (event) => {
    if (isExit(event.error)) event.preventDefault();
  });

  term.open(document.getElementById('terminal'));
  // A place for a test (or anyone) to listen to the terminal before any program writes.
  if (typeof window.beforeProgramStart === 'function') window.beforeProgramStart(term);
  againButton.addEventListener('click', () => offerStart());
  if (startButton) startButton.addEventListener('click', () => start());
  offerStart();
})();
