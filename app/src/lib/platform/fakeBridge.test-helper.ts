import { vi } from 'vitest';
import type { NativeBridge } from './nativeBridge';

/** A stand-in for the shell's bridge: answers commands from a table and records every call. */
export function installFakeBridge(answers: Record<string, (args: unknown) => unknown>) {
  const calls: Array<[string, unknown]> = [];
  const listeners = new Map<number, { event: string; handler: (payload: unknown) => void }>();
  const bridge: NativeBridge = {
    invoke: vi.fn(async (command: string, args?: unknown) => {
      calls.push([command, args]);
      const answer = answers[command];
      if (!answer) throw `unknown command: ${command}`;
      return answer(args);
    }),
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      const id = listeners.size + 1;
      listeners.set(id, { event, handler });
      return id;
    }),
    unlisten: vi.fn(async (id: number) => void listeners.delete(id)),
  };
  vi.stubGlobal('__VEXILOR_BRIDGE__', bridge);
  const emit = (event: string, payload: unknown) => {
    for (const entry of listeners.values()) if (entry.event === event) entry.handler(payload);
  };
  return { bridge, calls, emit };
}
