import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitForApp, shareBrowser } from './harness.mjs';

const SHOTS = new URL('./screenshots/', import.meta.url).pathname;
let server;
let browser;

shareBrowser((started) => ({ server, browser } = started));

/** A stand-in for the maker's web form: records every post, answers like the real one. */
async function fakeForm(page) {
  const posts = [];
  // Routed requests bypass the browser's offline switch, so the fake refuses while it is set.
  posts.offline = false;
  await page.route(
    (url) => url.pathname.endsWith('/formResponse'),
    (route) => {
      if (posts.offline) return route.abort('internetdisconnected');
      const url = new URL(route.request().url());
      posts.push({ query: Object.fromEntries(url.searchParams), body: route.request().postData() ?? '' });
      route.fulfill({ status: 200, contentType: 'text/html', body: '<p>ok</p>' });
    },
  );
  return posts;
}

const queue = (page) =>
  page.evaluate(() => globalThis.__vexilorAutomation.getRelataDb().call('usage.readQueue'));

test('the terms gate blocks the app until accepted; an offline start waits in the queue and goes out online', async () => {
  const page = await browser.context.newPage();
  const posts = await fakeForm(page);
  await page.goto(`${server.url}/portfolio`);
  await waitForApp(page, { acceptTerms: false });
  await page.getByTestId('usage-terms-gate').waitFor();
  assert.equal(await page.getByTestId('screen-portfolio').count(), 0);
  assert.equal(await page.getByRole('main').getByTestId('usage-terms-gate').count(), 1, 'the gate is the main landmark');
  await page.screenshot({ path: `${SHOTS}usage-terms-gate.png` });

  await browser.context.setOffline(true);
  posts.offline = true;
  try {
    await page.getByTestId('usage-terms-accept').click();
    await page.getByTestId('screen-portfolio').waitFor();
    // The button went with the gate: the focus goes on to the application's content, not to the body.
    await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => {});
    assert.equal(await page.evaluate(() => document.activeElement?.tagName), 'MAIN');
    await page.waitForFunction(
      () => globalThis.__vexilorAutomation.getRelataDb().call('usage.readQueue').length > 0,
    );
    assert.deepEqual(await queue(page), [{ event: 'start' }]);
    assert.equal(posts.length, 0);
  } finally {
    posts.offline = false;
    await browser.context.setOffline(false);
  }
  await page.waitForFunction(
    () => globalThis.__vexilorAutomation.getRelataDb().call('usage.readQueue').length === 0,
  );
  assert.equal(posts.length, 1);
  assert.match(JSON.stringify(posts[0].query), /"start"/);
  assert.match(JSON.stringify(posts[0].query), /0\.325\.1844\+af88c20/);

  await page.evaluate(() => globalThis.__vexilorAutomation.flushSave());
  await page.reload();
  await waitForApp(page, { acceptTerms: false });
  await page.getByTestId('screen-portfolio').waitFor();
  assert.equal(await page.getByTestId('usage-terms-gate').count(), 0, 'the answer is remembered');
});

test('a due prompt cannot be dismissed and sending it schedules the next; feedback is sent from the settings', async () => {
  const page = await browser.context.newPage();
  const posts = await fakeForm(page);
  await page.goto(`${server.url}/settings/o-vexiloru`);
  await waitForApp(page);
  await page.evaluate(async () => {
    const a = globalThis.__vexilorAutomation;
    await a.relataMutate((db) => {
      db.call('rows.delete', { table: 'appSettings', where: { key: 'usage_next_prompt_at' } });
      db.call('rows.insert', { table: 'appSettings', values: { key: 'usage_next_prompt_at', value: '1' }, now: Date.now() });
    });
  });
  const prompt = page.getByTestId('usage-prompt');
  await prompt.waitFor();
  await page.keyboard.press('Escape');
  await page.mouse.click(5, 5);
  assert.equal(await prompt.isVisible(), true, 'neither Escape nor a click outside closes it');
  await prompt.getByRole('button', { name: 'Ocena 4' }).click();
  // A chosen star stands out from the dialog at 3:1 or more, outline and fill, in both colour schemes.
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    await page.waitForFunction((dark) => document.documentElement.classList.contains('dark') === dark, colorScheme === 'dark');
    // Colours change with a transition: measured once it has ended.
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
    const ratios = await page.evaluate(() => {
      const rgb = (css) => {
        const context = document.createElement('canvas').getContext('2d');
        context.fillStyle = css;
        context.fillRect(0, 0, 1, 1);
        return [...context.getImageData(0, 0, 1, 1).data].slice(0, 3);
      };
      const luminance = (channels) => {
        const [r, g, b] = channels.map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const ratio = (a, b) => {
        const [high, low] = [luminance(rgb(a)), luminance(rgb(b))].sort((x, y) => y - x);
        return (high + 0.05) / (low + 0.05);
      };
      const background = getComputedStyle(document.querySelector('[data-testid=usage-prompt]')).backgroundColor;
      const star = getComputedStyle(document.querySelector('[aria-label="Ocena 4"] svg'));
      return [ratio(star.color, background), ratio(star.fill, background)];
    });
    for (const r of ratios) assert.ok(r >= 3, `${colorScheme}: a chosen star at ${r.toFixed(2)}:1`);
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await prompt.getByLabel('Komentarz (opcjonalnie)').fill('  Przydatne  ');
  await prompt.getByText('Wyślemy anonimowo: odpowiedź nr 1, ocena 4, Twój komentarz i wersję aplikacji.').waitFor();
  await page.screenshot({ path: `${SHOTS}usage-prompt.png` });
  await prompt.getByRole('button', { name: 'Wyślij' }).click();
  await prompt.waitFor({ state: 'detached' });
  // It opened by itself, with nothing focused to go back to: the focus goes to the page's content.
  await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => {});
  assert.equal(await page.evaluate(() => document.activeElement?.tagName), 'MAIN');
  assert.equal(posts.length, 1);
  assert.ok(Object.values(posts[0].query).includes('ping'));
  assert.ok(Object.values(posts[0].query).includes('4'));
  assert.match(decodeURIComponent(posts[0].body), /=Przydatne$/);

  await page.getByTestId('feedback-open').click();
  assert.equal(await page.getByTestId('feedback-send').isDisabled(), true);
  await page.getByLabel('Wiadomość').fill('Brakuje eksportu do PDF');
  await page.getByTestId('feedback-send').click();
  await page.getByText('Dziękuję! Wiadomość wysłana.').waitFor();
  // The send button went with the form: the focus moves to the button that replaced it.
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'feedback-close');
  assert.equal(posts.length, 2);
  assert.ok(Object.values(posts[1].query).includes('feedback'));
  await page.getByTestId('feedback-close').click();

  const purposes = await page.evaluate(() =>
    globalThis.__vexilorAutomation
      .getRelataDb()
      .select(globalThis.__vexilorAutomation.schema.networkLogs)
      .map((row) => row.purpose),
  );
  assert.ok(purposes.includes('usage-signal') && purposes.includes('feedback'), purposes.join());
});

test('a form service that never answers: the feedback is queued after the time limit and the queue moves on', async () => {
  const page = await browser.context.newPage();
  // Takes every post and, while silent, never answers it; the page itself gives up.
  const form = { silent: true, posts: 0 };
  await page.route(
    (url) => url.pathname.endsWith('/formResponse'),
    (route) => {
      form.posts += 1;
      if (!form.silent) route.fulfill({ status: 200, contentType: 'text/html', body: '<p>ok</p>' });
    },
  );
  const posted = async (count) => {
    while (form.posts < count) await page.waitForTimeout(50);
  };
  // The clock is the page's own, so the time limit can be skipped.
  await page.clock.install();
  await page.goto(`${server.url}/settings/o-vexiloru`);
  await waitForApp(page);
  const feedbackAttempts = () =>
    page.evaluate(() =>
      globalThis.__vexilorAutomation
        .getRelataDb()
        .select(globalThis.__vexilorAutomation.schema.networkLogs)
        .filter((row) => row.purpose === 'feedback')
        .map((row) => row.error ?? 'answered')
        .sort(),
    );
  const earlier = await feedbackAttempts();

  await page.getByTestId('feedback-open').click();
  await page.getByLabel('Wiadomość').fill('Czy ktoś tam jest?');
  await page.getByTestId('feedback-send').click();
  await posted(1);
  assert.equal(await page.getByTestId('feedback-send').isDisabled(), true);
  await page.clock.fastForward(30_000);
  await page.getByText('Brak połączenia — wyślemy, gdy wrócisz online.').waitFor();
  assert.deepEqual(await queue(page), [{ event: 'feedback', text: 'Czy ktoś tam jest?' }]);
  await page.getByTestId('feedback-close').click();

  // A flush whose post hangs gives up too, so the next one, with the service back, gets through.
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await posted(2);
  await page.clock.fastForward(30_000);
  form.silent = false;
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await page.waitForFunction(() => globalThis.__vexilorAutomation.getRelataDb().call('usage.readQueue').length === 0);
  assert.equal(form.posts, 3);

  // The log is shared with the pages before this one: only this page's attempts are compared.
  assert.deepEqual(await feedbackAttempts(), [...earlier, 'answered', 'timeout', 'timeout'].sort());
});
