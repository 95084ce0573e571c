import { afterEach, describe, expect, it, vi } from 'vitest';
import { SaveCancelledError, setPlatform, webPlatform } from '../../lib/platform/platform';
import { downloadDecryptTool } from './downloadDecryptTool';

afterEach(() => {
  setPlatform(webPlatform);
  vi.restoreAllMocks();
});

describe('saving the decrypt tool from the help page', () => {
  // A closed save dialog is the user's choice, not a failure: the page shows no error for it.
  it.each([
    ['saved', undefined, true],
    ['the save dialog closed', new SaveCancelledError(), true],
    ['the file not written', new Error('disk full'), false],
  ])('%s', async (_, failure, answer) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const saves: { name: string; content: string; mime?: string }[] = [];
    setPlatform({
      ...webPlatform,
      saveFile: async (name, content, mime) => {
        saves.push({ name, content: typeof content === 'string' ? content : await content.text(), mime });
        if (failure) throw failure;
      },
    });
    expect(await downloadDecryptTool()).toBe(answer);
    expect(saves).toHaveLength(1);
    expect(saves[0]!.name).toBe('vexilor-decrypt.html');
    expect(saves[0]!.mime).toBe('text/html;charset=utf-8');
    expect(saves[0]!.content.startsWith('<!doctype html>')).toBe(true);
  });
});
