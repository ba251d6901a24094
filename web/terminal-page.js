// One program on an 80 x 25 terminal of the page: its bytes into xterm.js, the keys
// typed there into the program, blink drawn over the terminal, and the exit status shown
// when it ends. The program's module (createProgram, from the program's own script)
// asks through `terminalPage`: write(bytes), letPaint(), shape(), readKeys(room,
// timeoutMs).
'use strict';

(() => {
  const COLUMNS = 80;
  const ROWS = 25;
  const BLINK_MS = 270;  // half a period of the PC's blink

  // The PC's sixteen colours, in the terminal's ANSI order (where the renderer sends
  // the 16 standard colours, brown is ANSI yellow).
  const ansi = [
    '#000000', '#aa0000', '#00aa00', '#aa5500', '#0000aa', '#aa00aa', '#00aaaa', '#aaaaaa',
    '#555555', '#ff5555', '#55ff55', '#ffff55', '#5555ff', '#ff55ff', '#55ffff', '#ffffff',
  ];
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
  });
  window.term = term;

  // ---- keys ------------------------------------------------------------------------

  // What a test (or anyone) can look at: the state of the current run, and when it
  // started and ended (performance.now(), milliseconds).
  const program = {
    state: 'starting', exitStatus: null, unreadKeys: 0, unparsedWrites: 0,
    startedAt: null, endedAt: null,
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

  // ---- blink -----------------------------------------------------------------------

  // xterm.js keeps the blink bit of each cell but never draws it: in the hidden half of
  // each period, a canvas over the terminal paints blinking cells in their background.
  const overlay = document.createElement('canvas');
  overlay.className = 'blink-overlay';
  let blinkHidden = false;

  function backgroundOf(cell) {
    if (cell.isBgRGB()) return '#' + cell.getBgColor().toString(16).padStart(6, '0');
    if (cell.isBgPalette() && cell.getBgColor() < 16) return ansi[cell.getBgColor()];
    return theme.background;
  }

  function drawBlink() {
    const screen = term.element && term.element.querySelector('.xterm-screen');
    if (!screen) return;
    if (overlay.parentElement !== screen) screen.appendChild(overlay);
    const ratio = window.devicePixelRatio || 1;
    const width = screen.clientWidth;
    const height = screen.clientHeight;
    if (overlay.width !== Math.round(width * ratio) || overlay.height !== Math.round(height * ratio)) {
      overlay.width = Math.round(width * ratio);
      overlay.height = Math.round(height * ratio);
      overlay.style.width = width + 'px';
      overlay.style.height = height + 'px';
    }
    const context = overlay.getContext('2d');
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, width, height);
    if (!blinkHidden) return;
    const cellWidth = width / term.cols;
    const cellHeight = height / term.rows;
    const buffer = term.buffer.active;
    const cell = buffer.getNullCell();
    for (let y = 0; y < term.rows; ++y) {
      const line = buffer.getLine(buffer.viewportY + y);
      if (!line) continue;
      for (let x = 0; x < term.cols; ++x) {
        if (!line.getCell(x, cell) || !cell.isBlink()) continue;
        context.fillStyle = backgroundOf(cell);
        context.fillRect(x * cellWidth, y * cellHeight, Math.ceil(cellWidth), Math.ceil(cellHeight));
      }
    }
  }
  setInterval(() => {
    blinkHidden = !blinkHidden;
    drawBlink();
  }, BLINK_MS);
  term.onRender(() => {
    if (blinkHidden) drawBlink();
  });

  // ---- running the program ----------------------------------------------------------

  const statusLine = document.getElementById('estado');
  const againButton = document.getElementById('otra-vez');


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
    program.state = 'running';
    program.exitStatus = null;
    program.startedAt = program.endedAt = null;
    statusLine.textContent = 'En marcha.';

    const finish = (status) => {
      if (!current() || program.state === 'ended') return;
      program.endedAt = performance.now();
      program.state = 'ended';
      program.exitStatus = status;
      statusLine.textContent = 'El programa ha terminado con el estado ' + status + '.';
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
      // Once what was written is parsed, one frame, and then a task after its paint.
      letPaint() {
        if (!current()) return new Promise(() => {});
        return new Promise((resolve) => term.write('', () =>
          requestAnimationFrame(() => setTimeout(resolve, 0))));
      },
      shape() {
        return {columns: term.cols, rows: term.rows, truecolor: true};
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
        return new Promise((resolve) => {
          let timer = null;
          wakeReader = () => {
            wakeReader = null;
            if (timer !== null) clearTimeout(timer);
            program.state = 'running';
            resolve(take());
          };
          if (timeoutMs > 0) {
            timer = setTimeout(() => {
              wakeReader = null;
              program.state = 'running';
              resolve(new Uint8Array(0));
            }, timeoutMs);
          }
        });
      },
    };

    if (typeof window.beforeProgramStart === 'function') window.beforeProgramStart(term);
    let module = null;
    module = await createProgram({
      terminalPage,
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
        statusLine.textContent = 'El programa ha fallado: ' + error;
        program.state = 'ended';
        throw error;
      }
    }
  }

  window.addEventListener('unhandledrejection', (event) => {
    if (isExit(event.reason)) event.preventDefault();
  });
  window.addEventListener('error', (event) => {
    if (isExit(event.error)) event.preventDefault();
  });

  term.open(document.getElementById('terminal'));
  againButton.addEventListener('click', () => start());
  start();
})();
