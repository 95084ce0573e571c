import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from './fakeBridge.test-helper';
import { nativePlatform } from './nativePlatform';
import { SaveCancelledError } from './platform';

afterEach(() => vi.unstubAllGlobals());

describe('nativePlatform', () => {
  it('saves through the save dialog and the text-file command, and reports a cancel', async () => {
    let picked: string | null = '/home/ola/eksport.json';
    const { calls } = installFakeBridge({ 'dialog.save': () => picked, 'fs.write_text_file': () => null });
    await nativePlatform.saveFile('eksport.json', '{"a":"ż"}', 'application/json');
    expect(calls).toEqual([
      ['dialog.save', { defaultPath: 'eksport.json', filters: [{ name: 'JSON', extensions: ['json'] }] }],
      ['fs.write_text_file', { path: '/home/ola/eksport.json', contents: '{"a":"ż"}' }],
    ]);
    // A file made as a Blob goes to the command as its text, with the byte order mark the CSV export starts with.
    await nativePlatform.saveFile('eksport.json', new Blob([new TextEncoder().encode('\uFEFFData;Spółka')]), 'application/json');
    expect(calls[3]).toEqual(['fs.write_text_file', { path: '/home/ola/eksport.json', contents: '\uFEFFData;Spółka' }]);
    picked = null;
    await expect(nativePlatform.saveFile('x.csv', '')).rejects.toBeInstanceOf(SaveCancelledError);
  });

  it('reads the picked file as UTF-8 text, and nothing when the dialog is cancelled', async () => {
    let picked: string | null = '/home/ola/transakcje.csv';
    installFakeBridge({
      'dialog.open': () => picked,
      'fs.read_text_file': () => new TextEncoder().encode('Data;Kwota\n2024-01-02;1,50\n'),
    });
    expect(await nativePlatform.readFile()).toEqual({
      name: 'transakcje.csv',
      content: 'Data;Kwota\n2024-01-02;1,50\n',
    });
    picked = null;
    expect(await nativePlatform.readFile('.json')).toBeNull();
  });

  it('reads a file saved in Windows-1250 with its Polish letters', async () => {
    installFakeBridge({
      'dialog.open': () => '/home/ola/lista.csv',
      'fs.read_text_file': () => new Uint8Array([0x5a, 0x41, 0x42, 0x3b, 0xaf, 0x61, 0x62, 0x6b, 0x61, 0x20, 0xb3, 0xf3, 0x9c]),
    });
    expect(await nativePlatform.readFile()).toEqual({ name: 'lista.csv', content: 'ZAB;Żabka łóś' });
  });
});
