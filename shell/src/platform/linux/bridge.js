// The page's way to the shell, injected before any of the page's own scripts run.
(() => {
  'use strict';
  if (globalThis.__VEXILOR_BRIDGE__) return;
  const channel = globalThis.webkit.messageHandlers.vexilor;
  const handlers = new Map();
  const messageOf = (error) => (typeof error === 'string' ? error : String((error && error.message) || error));

  // The message channel carries typed arrays as plain objects, so bytes travel as base64 both ways.
  const CHUNK = 0x8000;
  function toBase64(bytes) {
    if (typeof bytes.toBase64 === 'function') return bytes.toBase64();
    let binary = '';
    for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
    return btoa(binary);
  }
  function fromBase64(text) {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  function messageFor(command, args) {
    if (args instanceof ArrayBuffer) return { command, bytes: toBase64(new Uint8Array(args)) };
    if (ArrayBuffer.isView(args)) {
      return { command, bytes: toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    }
    return { command, args: args === undefined ? null : args };
  }

  // The channel never answers a message it cannot copy (a function or a symbol among the arguments), so such
  // a call is refused here instead of waiting for good. Bytes travel as text, which always copies.
  function copyable(args) {
    try {
      structuredClone(args);
      return true;
    } catch {
      return false;
    }
  }

  async function invoke(command, args) {
    let reply;
    try {
      const message = messageFor(String(command), args);
      if ('args' in message && !copyable(message.args)) throw 'the shell could not read the request';
      reply = await channel.postMessage(message);
    } catch (error) {
      throw messageOf(error);
    }
    if (reply && reply.ok === true) {
      if (typeof reply.bytes === 'string') return fromBase64(reply.bytes);
      return reply.value === undefined ? null : reply.value;
    }
    throw reply && typeof reply.error === 'string' ? reply.error : 'the shell gave no answer';
  }

  async function listen(event, handler) {
    const id = await invoke('event.listen', { event: String(event) });
    handlers.set(id, { event: String(event), handler });
    return id;
  }

  async function unlisten(id) {
    handlers.delete(id);
    await invoke('event.unlisten', { id });
  }

  function emit(event, payload) {
    for (const entry of [...handlers.values()]) {
      if (entry.event !== event) continue;
      try {
        entry.handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(globalThis, Symbol.for('vexilor.bridge.emit'), { value: emit });
  Object.defineProperty(globalThis, '__VEXILOR_BRIDGE__', { value: Object.freeze({ invoke, listen, unlisten }) });
  Object.defineProperty(globalThis, '__VEXILOR_NATIVE__', { value: true });
})();
