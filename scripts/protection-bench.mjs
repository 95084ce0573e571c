// Times password protection in Chromium on the benchmark image: a save of the whole image without and
// with protection (export, seal, write to the origin-private file), the unlock of the protected image
// from the click on "Odblokuj" to the open application (key derivation, decryption, opening), and the
// key derivation and the AES-GCM encryption of the image alone, all in one page and one run.
// Run from the repository root after `make build`: node scripts/protection-bench.mjs [IMAGE]; the image
// is the one `make bench` makes first (build/core/vexilor_make_bench_image build/bench-image.db).
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const root = resolve(import.meta.dirname, '..');
const harness = await import(resolve(root, 'app/e2e/harness.mjs'));
const { aim, machine } = await import(resolve(root, 'scripts/wasm-core.mjs'));
const image = readFileSync(process.argv[2] ?? resolve(root, 'build/bench-image.db'));
const SAVES = 15;
const UNLOCKS = 7;
const PASSWORD = 'benchmark master password';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const spread = (xs) => `median ${median(xs).toFixed(1)} ms (${Math.min(...xs).toFixed(1)}–${Math.max(...xs).toFixed(1)})`;

// The cipher's own cost on this CPU, for comparison with what the page pays around it: OpenSSL's
// AES-256-GCM over one block of the image's size, in milliseconds, or null when the tool is absent.
function nativeCipher(bytes) {
  const run = spawnSync('openssl', ['speed', '-seconds', '1', '-bytes', String(bytes), '-evp', 'aes-256-gcm'], {
    encoding: 'utf8',
  });
  const rate = run.status === 0 ? /AES-256-GCM\s+([\d.]+)k\s*$/m.exec(run.stdout) : null;
  return rate ? bytes / (Number(rate[1]) * 1000) * 1000 : null;
}

const server = await harness.startServer();
const browser = await harness.startBrowser();
try {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}/pomoc`);
  await page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const handle = await (await navigator.storage.getDirectory()).getFileHandle('vexilor.db', { create: true });
    const stream = await handle.createWritable();
    await stream.write(bytes);
    await stream.close();
  }, image.toString('base64'));
  await page.goto(`${server.url}/`);
  await harness.waitForApp(page);

  // Each save is paired with a plain write of as many bytes to another file of the same store, right
  // after it: the load of a shared machine changes from minute to minute, the pairs' differences less.
  const timeSaves = () =>
    page.evaluate(async (n) => {
      const a = globalThis.__vexilorAutomation;
      const dir = await navigator.storage.getDirectory();
      const times = [];
      const over = [];
      for (let i = 0; i < n; i++) {
        await a.relataMutate((db) => db.insert(a.schema.subPortfolios, { name: `bench ${i} ${Math.random()}` }));
        const t0 = performance.now();
        await a.flushSave();
        const t1 = performance.now();
        const size = (await (await dir.getFileHandle('vexilor.db')).getFile()).size;
        const bytes = new Uint8Array(size).fill(i);
        const t2 = performance.now();
        const stream = await (await dir.getFileHandle('bench-plain.db', { create: true })).createWritable();
        await stream.write(bytes);
        await stream.close();
        const t3 = performance.now();
        times.push(t1 - t0);
        over.push(t1 - t0 - (t3 - t2));
      }
      await dir.removeEntry('bench-plain.db');
      return { times, over };
    }, SAVES);
  const { times: plain, over: plainOver } = await timeSaves();
  await page.evaluate(
    (password) =>
      globalThis.__vexilorAutomation.enableProtection({ password, recoveryKey: new Uint8Array(20).fill(1) }),
    PASSWORD,
  );
  const { times: sealed, over: sealedOver } = await timeSaves();
  const stored = await page.evaluate(async () => {
    const file = await (await (await navigator.storage.getDirectory()).getFileHandle('vexilor.db')).getFile();
    return file.size;
  });

  const unlocks = [];
  for (let i = 0; i < UNLOCKS; i++) {
    await page.reload();
    await page.getByTestId('unlock-password-input').fill(PASSWORD);
    await page.evaluate(() =>
      document.addEventListener('click', () => (globalThis.__unlockStart = performance.now()), { capture: true }),
    );
    await page.getByTestId('unlock-submit-btn').click();
    await harness.waitForApp(page);
    unlocks.push(await page.evaluate(() => performance.now() - globalThis.__unlockStart));
  }
  const derivations = await page.evaluate(async (n) => {
    const times = [];
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      const base = await crypto.subtle.importKey('raw', new TextEncoder().encode('x'), 'PBKDF2', false, ['deriveBits']);
      const salt = crypto.getRandomValues(new Uint8Array(16));
      await crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations: 600000 }, base, 256);
      times.push(performance.now() - t0);
    }
    return times;
  }, UNLOCKS);

  const encryptions = await page.evaluate(
    async ({ n, length }) => {
      const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt']);
      const data = new Uint8Array(length);
      for (let at = 0; at < length; at += 65536) crypto.getRandomValues(data.subarray(at, at + 65536));
      const times = [];
      for (let i = 0; i < n; i++) {
        const t0 = performance.now();
        const iv = crypto.getRandomValues(new Uint8Array(12));
        await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: new Uint8Array(400) }, key, data);
        times.push(performance.now() - t0);
      }
      return times;
    },
    { n: SAVES, length: image.length },
  );

  // What any fresh buffer of the image's size costs in this page: Web Crypto copies its input and hands
  // back its output in new memory, so this is a floor under each of those steps.
  const copies = await page.evaluate(
    ({ n, length }) => {
      const data = new Uint8Array(length).fill(3);
      const touched = new Uint8Array(length).fill(1);
      const fresh = [];
      const reused = [];
      for (let i = 0; i < n; i++) {
        let t0 = performance.now();
        new Uint8Array(length).set(data);
        fresh.push(performance.now() - t0);
        // The same copy into memory the page has already touched: the difference is the cost of the
        // fresh pages themselves, which the system charges on first touch.
        t0 = performance.now();
        touched.set(data);
        reused.push(performance.now() - t0);
      }
      return { fresh, reused };
    },
    { n: SAVES, length: image.length },
  );

  // The sealing pipelines alone, interleaved on the same bytes and the same file store: a plain write;
  // the earlier sealing (the image copied out, encrypted, the envelope assembled in a third buffer, one
  // write); and today's (encrypted straight from the image while the writable opens, header and
  // ciphertext written as two parts of it).
  const pipelines = await page.evaluate(
    async ({ n, length }) => {
      const dir = await navigator.storage.getDirectory();
      const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt']);
      const data = new Uint8Array(length);
      for (let at = 0; at < length; at += 65536) crypto.getRandomValues(data.subarray(at, at + 65536));
      const prefix = new Uint8Array(420).fill(7);
      const open = async () => (await dir.getFileHandle('bench-pipeline.db', { create: true })).createWritable();
      const runs = {
        plain: async () => {
          const stream = await open();
          await stream.write(data);
          await stream.close();
        },
        before: async () => {
          const copy = data.slice();
          const iv = crypto.getRandomValues(new Uint8Array(12));
          const ct = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: prefix }, key, copy));
          const envelope = new Uint8Array(prefix.length + ct.length);
          envelope.set(prefix);
          envelope.set(ct, prefix.length);
          const stream = await open();
          await stream.write(envelope);
          await stream.close();
        },
        after: async () => {
          const iv = crypto.getRandomValues(new Uint8Array(12));
          const ct = crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: prefix }, key, data);
          const stream = await open();
          await stream.write(prefix);
          await stream.write(await ct);
          await stream.close();
        },
      };
      const times = { plain: [], before: [], after: [] };
      for (let i = 0; i <= n; i++) {
        for (const name of ['plain', 'before', 'after']) {
          const t0 = performance.now();
          await runs[name]();
          // The first round warms every path up.
          if (i > 0) times[name].push(performance.now() - t0);
        }
      }
      await dir.removeEntry('bench-pipeline.db');
      return times;
    },
    { n: SAVES, length: image.length },
  );
  const overPlain = (xs) => xs.map((x, i) => x - pipelines.plain[i]);

  console.log(`Chromium on localhost, ${machine()}`);
  console.log(`image ${(image.length / 1048576).toFixed(1)} MiB, stored envelope ${(stored / 1048576).toFixed(1)} MiB`);
  console.log(`plain save (${SAVES}):      ${spread(plain)}`);
  console.log(`protected save (${SAVES}):  ${spread(sealed)}`);
  console.log(`plain save minus its paired plain write:      ${spread(plainOver)}`);
  console.log(`protected save minus its paired plain write:  ${spread(sealedOver)}, ${aim(median(sealedOver), 30)}`);
  console.log(`unlock to app (${UNLOCKS}):    ${spread(unlocks)}`);
  console.log(`AES-GCM of the image alone (${SAVES}): ${spread(encryptions)}`);
  console.log(`a fresh copy of the image in the page (${SAVES}): ${spread(copies.fresh)}`);
  console.log(`the same copy into memory already touched (${SAVES}): ${spread(copies.reused)}`);
  const native = nativeCipher(image.length);
  if (native !== null) console.log(`AES-256-GCM of the image's size natively, OpenSSL on this CPU: ${native.toFixed(1)} ms`);
  console.log(`pipelines alone, interleaved (${SAVES} rounds):`);
  console.log(`  plain write of the image:                 ${spread(pipelines.plain)}`);
  console.log(`  earlier sealing and write:                ${spread(pipelines.before)}`);
  console.log(`  today's sealing and write:                ${spread(pipelines.after)}`);
  console.log(`  earlier, minus the plain write of its round: ${spread(overPlain(pipelines.before))}`);
  console.log(`  today's, minus the plain write of its round: ${spread(overPlain(pipelines.after))}`);
  console.log(`PBKDF2 600000 alone (${UNLOCKS}): ${spread(derivations)}`);
} finally {
  await browser.close();
  await server.close();
}
