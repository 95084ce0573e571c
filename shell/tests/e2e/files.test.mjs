// Files the user picks in the shell's native dialogs reach the page's import, and a file the shell cannot
// read is explained to the user in the page's language.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { answerFileDialog, launch, makeProfile, SHELL, waitFor } from './harness.mjs';

// A fresh database first asks for the usage terms: accept them as the gate stores them.
const appReady = async (session) => {
  await waitFor('the application', () => session.run('return globalThis.dbReady === true && !!globalThis.__vexilorAutomation;'));
  await session.run(`const a = globalThis.__vexilorAutomation;
    if (a.getRelataDb().call('usage.state', { now: Date.now() }).needsTerms)
      await a.relataMutate((db) => db.call('usage.acceptTerms', { now: Date.now() }));`);
};

const pickForImport = async (session, path) => {
  // Once the dialog before it (the preview) has gone and given the page back.
  await waitFor('the page without a dialog', () =>
    session.run('return document.querySelector("[role=dialog]") === null && document.body.style.pointerEvents !== "none";'),
  );
  await session.click('[data-testid=import-pick]');
  await answerFileDialog('Otwórz plik', path);
};

test('the import reads what the native dialog picked, and says in Polish why a file cannot be read', async (t) => {
  const profile = makeProfile();
  t.after(() => profile.remove());
  const shell = await launch(SHELL, profile);
  t.after(() => shell.stop());
  const { session } = shell;
  await appReady(session);
  await session.run('history.pushState(null, "", "/settings/dane"); dispatchEvent(new PopStateEvent("popstate"));');
  await waitFor('the import', () => session.run('return document.querySelector("[data-testid=import-pick]") !== null;'));

  // As a Polish spreadsheet saves it: Windows-1250, with a line the import refuses.
  const csv = join(profile.root, 'transakcje.csv');
  writeFileSync(
    csv,
    Buffer.from(
      'Data;Ticker;Nazwa;Kategoria;Typ;Ilo\xb6\xe6;Cena;Waluta;Kurs_NBP;Prowizja;Subportfel;Warto\xb6\xe6_PLN\r\n' +
        '2025-03-04;CDR.WA;CD Projekt Sp\xf3\xb3ka Akcyjna;Akcje;KUPNO;10;123,45;PLN;1;5,00;;1234,50\r\n' +
        '2025-13-01;BAD;Z\xb3a data;Akcje;KUPNO;1;1;PLN;1;0;;\r\n',
      'latin1',
    ),
  );
  await pickForImport(session, csv);
  await waitFor('the preview', () =>
    session.run('return document.querySelector("[role=dialog]")?.textContent.includes("Dopisz do portfela");'),
  );
  await session.run(`[...document.querySelectorAll('[role=dialog] button')]
    .find((b) => b.textContent === 'Dopisz do portfela').dataset.e2e = 'append';`);
  await session.click('[data-e2e=append]');
  await waitFor('the import', () =>
    session.run('return document.querySelector("[data-testid=import-notice]")?.textContent ?? null;'),
  ).then((notice) => assert.equal(notice, 'Zaimportowano pomyślnie 1 pozycję. Pominięto 1 z błędami.'));
  const names = await session.run(`const a = globalThis.__vexilorAutomation;
    return a.getRelataDb().select(a.schema.assets).map((asset) => asset.name);`);
  assert.ok(names.includes('CD Projekt Spółka Akcyjna'), names.join(', '));

  // The shell refuses what is no ordinary file: the page shows its answer to the user as it is.
  const pipe = join(profile.root, 'potok.csv');
  execFileSync('mkfifo', [pipe]);
  await pickForImport(session, pipe);
  const alert = await waitFor('the refusal', () =>
    session.run('return document.querySelector("[role=alert][data-testid=import-notice]")?.textContent ?? null;'),
  );
  assert.equal(alert, 'Nie udało się otworzyć pliku: To nie jest zwykły plik');
});
