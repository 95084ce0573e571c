// Finishes the save of a page that is going away. A change made in the last second before a reload or a
// close is saved when the page hides, but a write to the browser file store outlives the page only when
// someone outside the page carries it out: the page hands the image (and, for a protected database,
// what sealing it takes) to this worker, which writes it the same way the page does, through one
// writable of `vexilor.db` whose old content stays until the stream closes. It has no fetch handler:
// it never stands between the page and the network, and keeps nothing after a write.
const DB_FILE_NAME = 'vexilor.db';

// Writes land one after the other, in the order the pages handed them over.
let chain = Promise.resolve();

self.addEventListener('install', () => self.skipWaiting());

async function sealed({ image, seal }) {
  if (!seal) return [new Uint8Array(image)];
  const { key, iv, prefix } = seal;
  const ciphertext = await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: prefix }, key, image);
  return [prefix, new Uint8Array(ciphertext)];
}

async function store(save) {
  const parts = await sealed(save);
  const root = await navigator.storage.getDirectory();
  const handle = await root.getFileHandle(DB_FILE_NAME, { create: true });
  const stream = await handle.createWritable();
  try {
    for (const part of parts) await stream.write(part);
    await stream.close();
  } catch (error) {
    await stream.abort().catch(() => {});
    throw error;
  }
}

self.addEventListener('message', (event) => {
  const message = event.data;
  const reply = event.ports[0];
  if (!message || !reply) return;
  if (message.type === 'save') {
    const written = chain.then(() => store(message));
    chain = written.catch(() => {});
    event.waitUntil(
      written.then(
        () => reply.postMessage({ ok: true }),
        (error) => reply.postMessage({ ok: false, message: String(error?.message ?? error) }),
      ),
    );
  } else if (message.type === 'wait') {
    // Messages come in the order they were sent: a save handed over before this question is in the chain.
    event.waitUntil(chain.then(() => reply.postMessage({ ok: true })));
  }
});
