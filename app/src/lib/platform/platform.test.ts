// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  decodeFileText,
  fileNameOf,
  fileText,
  ignoreSaveCancel,
  openFilters,
  platform,
  SaveCancelledError,
  saveFilters,
  setPlatform,
  webPlatform,
  type Platform,
} from './platform';
import { textOf, utf8Of } from '../../core/engineProtocol';

afterEach(() => setPlatform(webPlatform));

describe('dialog filters and file names', () => {
  it.each([
    ['text/html;charset=utf-8', [{ name: 'HTML', extensions: ['html'] }]],
    [' Application/JSON ; charset=utf-8', [{ name: 'JSON', extensions: ['json'] }]],
    ['text/csv;charset=utf-8', [{ name: 'CSV', extensions: ['csv'] }]],
    ['text/plain', [{ name: 'TXT', extensions: ['txt'] }]],
    ['application/octet-stream', []],
    ['', []],
  ])('saveFilters(%j)', (mime, expected) => {
    expect(saveFilters(mime)).toEqual(expected);
  });

  it.each([
    ['.csv,.txt,.json', [{ name: 'Pliki', extensions: ['csv', 'txt', 'json'] }]],
    [' .CSV , json ,', [{ name: 'Pliki', extensions: ['csv', 'json'] }]],
    ['..bak', [{ name: 'Pliki', extensions: ['.bak'] }]],
    [' , ', []],
    ['', []],
  ])('openFilters(%j)', (accept, expected) => {
    expect(openFilters(accept)).toEqual(expected);
  });

  it.each([
    ['C:\\Users\\Ala\\Documents\\kopia.json', 'kopia.json'],
    ['file:///home/ala/Moje%20pliki/eksport%20%C5%BC%C3%B3%C5%82w.csv', 'eksport żółw.csv'],
    ['/home/ala/dane/', 'dane'],
    ['raport%E0%A4.csv', 'raport%E0%A4.csv'],
    ['/', '/'],
    ['plik.txt', 'plik.txt'],
  ])('fileNameOf(%j) is %j', (path, expected) => {
    expect(fileNameOf(path)).toBe(expected);
  });
});

describe('platform', () => {
  it('forwards each call unchanged to the variant installed at the time of the call', async () => {
    const calls: unknown[][] = [];
    const fake: Platform = {
      saveFile: async (...args) => void calls.push(['save', ...args]),
      readFile: async (...args) => (calls.push(['read', ...args]), null),
      reloadPage: () => void calls.push(['reload']),
    };
    setPlatform(fake);
    await platform.saveFile('kopia.json', '{}');
    await platform.readFile();
    platform.reloadPage();
    // Defaults belong to the variant, so none is filled in on the way.
    expect(calls).toEqual([['save', 'kopia.json', '{}'], ['read'], ['reload']]);
  });

  it('ignores only a cancelled save', async () => {
    const cancelled = new SaveCancelledError();
    expect([cancelled.name, cancelled.message]).toEqual(['SaveCancelledError', 'Save cancelled']);
    await expect(ignoreSaveCancel(Promise.reject(cancelled))).resolves.toBeUndefined();
    await expect(ignoreSaveCancel(Promise.reject(new Error('disk full')))).rejects.toThrow('disk full');
  });

  it('downloads in the browser through a temporary link and releases its address at once', async () => {
    const createObjectURL = vi.fn((_blob: Blob) => 'blob:vexilor/1');
    const revokeObjectURL = vi.fn();
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL, revokeObjectURL }));
    const clicked: HTMLAnchorElement[] = [];
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this);
    });
    await webPlatform.saveFile('vexilor-backup-2025-01-31.json', '{"a":1}', 'application/json');
    expect(clicked).toHaveLength(1);
    expect(clicked[0]?.download).toBe('vexilor-backup-2025-01-31.json');
    expect(clicked[0]?.isConnected).toBe(false);
    expect(createObjectURL.mock.calls[0]?.[0].type).toBe('application/json');
    expect(revokeObjectURL).toHaveBeenCalledWith('blob:vexilor/1');
    // A file made as a Blob is downloaded as its bytes, with the media type given.
    await webPlatform.saveFile('eksport.csv', new Blob(['\uFEFFData;Ticker']), 'text/csv;charset=utf-8');
    const made = createObjectURL.mock.calls[1]?.[0];
    expect(made?.type).toBe('text/csv;charset=utf-8');
    expect(await made?.text()).toBe('\uFEFFData;Ticker');
    click.mockRestore();
    vi.unstubAllGlobals();
  });

  it('answers null when the browser picker is cancelled', async () => {
    const inputs: HTMLInputElement[] = [];
    const click = vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
      inputs.push(this);
    });
    const picked = webPlatform.readFile();
    expect(inputs[0]?.accept).toBe('.csv,.json');
    inputs[0]?.dispatchEvent(new Event('cancel'));
    await expect(picked).resolves.toBeNull();
    click.mockRestore();
  });
});

// A spreadsheet set to Polish saves "CSV" in Windows-1250: read as UTF-8, its Polish letters became
// replacement characters in the names the import stores.
describe('text of a picked file', () => {
  const polish = 'Data;Ticker;Nazwa\n2024-01-15;ZAB;Żabka Spółka ąćęłńóśźż\n';
  const windows1250 = Uint8Array.from(
    [...polish].map((c) => ({ Ż: 0xaf, ą: 0xb9, ć: 0xe6, ę: 0xea, ł: 0xb3, ń: 0xf1, ó: 0xf3, ś: 0x9c, ź: 0x9f, ż: 0xbf })[c] ?? c.charCodeAt(0)),
  );

  it.each([
    ['UTF-8', new TextEncoder().encode(polish)],
    ['UTF-8 with a byte order mark', new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode(polish)])],
    ['Windows-1250', windows1250],
  ])('reads %s', async (_, bytes) => {
    expect(decodeFileText(bytes)).toBe(polish);
    const read = await fileText(new Blob([bytes]));
    expect(typeof read === 'string' ? read : decodeFileText(new Uint8Array(await read.arrayBuffer()))).toBe(polish);
  });

  it('reads UTF-16 by its byte order mark, as a spreadsheet saves "Unicode text"', () => {
    const units = [...polish].map((c) => c.charCodeAt(0));
    const little = new Uint8Array([0xff, 0xfe, ...units.flatMap((u) => [u & 0xff, u >> 8])]);
    const big = new Uint8Array([0xfe, 0xff, ...units.flatMap((u) => [u >> 8, u & 0xff])]);
    expect(decodeFileText(little)).toBe(polish);
    expect(decodeFileText(big)).toBe(polish);
  });

  it('hands a UTF-8 file on as it is, for the engine to read in place', async () => {
    const file = new Blob([new TextEncoder().encode(polish)]);
    expect(await fileText(file)).toBe(file);
  });

  // A file chosen and then moved, deleted or closed to the browser: the browser's own text is English.
  const unreadable = (name: string) =>
    ({ arrayBuffer: () => Promise.reject(new DOMException('The requested file could not be read', name)) }) as unknown as Blob;
  const readers: [string, (file: Blob) => Promise<unknown>][] = [
    ['on the page', fileText],
    ['by the engine as text', textOf],
    ['by the engine as bytes', utf8Of],
  ];
  const failures: [string, string][] = [
    ['NotFoundError', 'Plik nie istnieje — mógł zostać przeniesiony lub usunięty'],
    ['NotReadableError', 'Nie można odczytać pliku — mógł zostać zmieniony po wybraniu albo brak do niego uprawnień'],
    ['SecurityError', 'Brak uprawnień do odczytu pliku'],
    ['AbortError', 'Błąd odczytu pliku'],
  ];
  it.each(readers.flatMap(([where, read]) => failures.map(([name, text]) => [where, name, read, text] as const)))('a file that cannot be read %s (%s) fails in Polish', async (_, name, read, text) => {
    await expect(read(unreadable(name))).rejects.toThrow(new Error(text));
  });
});
