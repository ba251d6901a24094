// Draws the browser pictures kept in docs/: calculadora's page after 12 + 30, and
// destellos' terminal in the middle of its flashing (it has no other picture).
// Usage, after tools/web-site: node web/screenshots.mjs
import {dirname, join, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';

import {launch, ProgramPage} from './tests/browser.mjs';

const docs = join(resolve(dirname(fileURLToPath(import.meta.url)), '..'), 'docs');
const browser = await launch();
try {
  const calculadora = await ProgramPage.open(browser, 'calculadora');
  await calculadora.idle();
  for (const keys of ['1', '12\r', '30\r']) {
    await calculadora.type(keys.replace('\r', ''));
    if (keys.endsWith('\r')) await calculadora.press('Enter');
    await calculadora.idle();
  }
  await calculadora.page.screenshot({path: join(docs, 'web-calculadora.png')});

  // The page's terminal is held at an erase in the middle (the screen shows the one before) (a parser handler may hold the
  // parse), and the program, which waits for each paint, is held with it.
  const destellos = await ProgramPage.open(browser, 'destellos', {
    beforeStart: (term) => {
      let clears = 0;
      term.parser.registerCsiHandler({final: 'J'}, () => {
        if (++clears !== 3003) return false;
        return new Promise((resolve) => { window.release = () => resolve(false); });
      });
    },
  });
  await destellos.startPastWarning();
  await destellos.page.waitForFunction(() => window.release !== undefined);
  await new Promise((resolve) => setTimeout(resolve, 200));  // its last paint
  const terminal = await destellos.page.$('#terminal');
  await terminal.screenshot({path: join(docs, 'web-destellos.png')});
  await destellos.page.evaluate(() => window.release());
} finally {
  await browser.close();
}
