/** Typed access to the bridge the desktop shell injects into the page before any script runs. */

export interface NativeBridge {
  /** Calls a shell command; rejects with the command's message string. Bytes come back as a Uint8Array. */
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<number>;
  unlisten(id: number): Promise<void>;
}

declare global {
  var __VEXILOR_BRIDGE__: NativeBridge | undefined;
}

export function getNativeBridge(): NativeBridge {
  const bridge = globalThis.__VEXILOR_BRIDGE__;
  if (!bridge) throw new Error('The desktop shell is not available');
  return bridge;
}

/** An answer of the bridge that is not an error object becomes an error whose message is its text. */
export function toError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(String(reason));
}

export async function invokeNative(command: string, args?: unknown): Promise<unknown> {
  try {
    return await getNativeBridge().invoke(command, args);
  } catch (reason) {
    throw toError(reason);
  }
}

/** Raw bytes from the bridge: a Uint8Array, another byte view, an ArrayBuffer, or a list of byte values. */
export function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  throw new Error('The desktop shell answered no bytes');
}
