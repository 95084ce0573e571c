import { describe, expect, it } from 'vitest';
import { backupReminderText } from '../settings/backupReminder';
import { kindOfFile, kindOfPickedFile } from './fileKind';
import { formatPlaces, importedMessage } from './importTexts';

describe('incoming files', () => {
  it.each([
    ['kopia.JSON', '', 'json'],
    ['blob', 'application/json', 'json'],
    ['eksport.Csv', '', 'csv'],
    ['lista.txt', '', 'csv'],
    ['dane', 'text/csv', 'csv'],
    ['arkusz.xlsx', 'application/vnd.ms-excel', null],
  ])('%s (%s) is %s', (name, type, kind) => {
    expect(kindOfFile(name, type)).toBe(kind);
  });

  it('reads an extensionless pick from the desktop shell by its first character', () => {
    expect(kindOfPickedFile('/home/u/kopia', '  \n{"version":1}')).toBe('json');
    expect(kindOfPickedFile('lista', 'Ticker;Ilość')).toBe('csv');
    expect(kindOfPickedFile('C:\\dane\\x.json', 'x')).toBe('json');
  });
});

describe('import texts', () => {
  it('counts refused lines only when there are any', () => {
    expect(importedMessage(5, 0)).toBe('Zaimportowano pomyślnie 5 pozycji.');
    expect(importedMessage(5, 2)).toBe('Zaimportowano pomyślnie 5 pozycji. Pominięto 2 z błędami.');
  });

  it.each([
    ['1.5', 4, '1,5000'],
    ['0.12345678', 4, '0,1235'],
    ['0.0045', 2, '0,00'],
    ['0.005', 2, '0,01'],
    ['-2.345', 2, '-2,35'],
    ['99.999', 2, '100,00'],
    ['12', 0, '12'],
  ])('%s at %i places is %s', (text, places, shown) => {
    expect(formatPlaces(text, places)).toBe(shown);
  });

  it('words the reminder bar for the browser and the desktop shell', () => {
    expect(backupReminderText(null, false)).toBe(
      'Nie masz jeszcze kopii zapasowej. Dane są tylko w tej przeglądarce — warto trzymać kopię poza nią.',
    );
    expect(backupReminderText(45, true)).toBe(
      'Ostatnia kopia zapasowa: 45 dni temu. Dane są tylko w pliku na tym urządzeniu — warto trzymać kopię poza nim.',
    );
  });
});
