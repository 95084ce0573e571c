// The module that `make core-wasm` generates from the C++ core.
declare module '@core-wasm' {
  export interface VexilorCoreModule {
    HEAPU8: Uint8Array;
    _vx_malloc(size: number): number;
    _vx_free(ptr: number): void;
    _vx_open(ptr: number, len: number): number;
    _vx_open_exported(ptr: number, len: number): number;
    _vx_image_alloc(size: number): number;
    _vx_export(): number;
    _vx_release_export(): void;
    _vx_close(): number;
    _vx_call(op: number, args: number): number;
    _vx_input(size: number): number;
    _vx_input_data(id: number): number;
    _vx_release(id: number): void;
    UTF8ToString(ptr: number): string;
    stringToUTF8(text: string, ptr: number, maxBytes: number): void;
    lengthBytesUTF8(text: string): number;
  }
  export type VexilorCoreOptions =
    | { wasmBinary: ArrayBuffer | Uint8Array }
    | {
        /** Instantiates the module itself and hands the instance back; returns {} while that is under way. */
        instantiateWasm(
          imports: WebAssembly.Imports,
          receive: (instance: WebAssembly.Instance, module: WebAssembly.Module) => void,
        ): Record<string, never>;
      };
  export default function createVexilorCore(options: VexilorCoreOptions): Promise<VexilorCoreModule>;
}

// The core's constant tables, generated at build time by vite-core-vocabulary.ts.
declare module 'virtual:core-vocabulary' {
  const vocabulary: unknown;
  export default vocabulary;
}
