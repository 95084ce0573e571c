// Checks, inside the real shell window, that the platform features the page relies on work on the shell's
// own origin. The end-to-end tests read window.probeResults; a person can read the list on the page.

async function check(name, run) {
  try {
    const value = await run();
    return [name, value === true ? 'ok' : `unexpected: ${JSON.stringify(value)}`];
  } catch (error) {
    return [name, `error: ${error && error.message ? error.message : String(error)}`];
  }
}

const bytesEqual = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

async function webCrypto() {
  const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const plain = new TextEncoder().encode('zażółć');
  const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: iv }, key, plain);
  const opened = new Uint8Array(await crypto.subtle.decrypt({ name: 'AES-GCM', iv, additionalData: iv }, key, sealed));
  const base = await crypto.subtle.importKey('raw', plain, 'PBKDF2', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt: iv, iterations: 1000 },
    base,
    256,
  );
  const hkdfKey = await crypto.subtle.importKey('raw', new Uint8Array(bits), 'HKDF', false, ['deriveBits']);
  const derived = await crypto.subtle.deriveBits(
    { name: 'HKDF', hash: 'SHA-256', salt: iv, info: new Uint8Array([1]) },
    hkdfKey,
    256,
  );
  return window.isSecureContext && bytesEqual(opened, plain) && derived.byteLength === 32;
}

async function webLocks() {
  const held = await navigator.locks.request('vexilor-probe', { ifAvailable: true }, async (lock) => {
    const second = await navigator.locks.request('vexilor-probe', { ifAvailable: true }, async (l) => l);
    return lock !== null && second === null;
  });
  return held;
}

function localStore() {
  localStorage.setItem('vexilor-probe', 'tak');
  const value = localStorage.getItem('vexilor-probe');
  localStorage.removeItem('vexilor-probe');
  return value === 'tak';
}

async function bridgeBytes() {
  const bridge = globalThis.__VEXILOR_BRIDGE__;
  const image = new Uint8Array([0, 1, 127, 128, 255]);
  await bridge.invoke('db_write', image);
  const back = await bridge.invoke('db_read');
  return back instanceof Uint8Array && bytesEqual(back, image);
}

async function contentSecurityPolicy() {
  let evalBlocked = false;
  try {
    // eslint-disable-next-line no-eval
    (0, eval)('1');
  } catch {
    evalBlocked = true;
  }
  const inline = document.createElement('script');
  inline.textContent = 'window.inlineRan = true;';
  document.head.append(inline);
  // The smallest WebAssembly module: compiling it needs 'wasm-unsafe-eval'.
  const wasm = await WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));
  let outsideBlocked = false;
  try {
    await fetch('http://127.0.0.1:9/');
  } catch {
    outsideBlocked = true;
  }
  return evalBlocked && window.inlineRan !== true && wasm instanceof WebAssembly.Module && outsideBlocked;
}

async function clipboard() {
  await navigator.clipboard.writeText('vexilor-probe');
  return (await navigator.clipboard.readText()) === 'vexilor-probe';
}

function show(results) {
  document.getElementById('out').textContent = Object.entries(results)
    .map(([name, outcome]) => `${name}: ${outcome}`)
    .join('\n');
}

async function runProbe() {
  const results = Object.fromEntries(
    await Promise.all([
      check('native flag', () => globalThis.__VEXILOR_NATIVE__ === true),
      check('web crypto', webCrypto),
      check('web locks', webLocks),
      check('local storage', localStore),
      check('broadcast channel', () => typeof BroadcastChannel === 'function'),
      check('typed-array replies', bridgeBytes),
      check('content security policy', contentSecurityPolicy),
      check('style sheet', () => getComputedStyle(document.body).paddingTop === '17px'),
    ]),
  );
  window.probeResults = results;
  show(results);
  console.log(`[probe] ${JSON.stringify(results)}`);
  document.getElementById('status').textContent = 'Probe done';
}

// The clipboard needs a user gesture: the tests click the button.
document.getElementById('copy').addEventListener('click', async () => {
  const [, outcome] = await check('clipboard', clipboard);
  window.probeResults = { ...window.probeResults, clipboard: outcome };
  show(window.probeResults);
});

runProbe();
