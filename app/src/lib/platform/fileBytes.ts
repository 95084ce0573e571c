/**
 * The bytes of a file the user picked or dropped. One the browser can no longer read (moved or deleted
 * since it was chosen, changed while it was read, or closed to the browser) fails with a message in
 * Polish: the browser's own text is English, and the import screens show the message to the user after
 * their own "Błąd parsowania pliku: ". A module of its own, without imports, as the background engine
 * reads files with it too.
 */
export async function fileBytes(file: Blob): Promise<Uint8Array> {
  try {
    return new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    throw new Error(readFailureText(error));
  }
}

function readFailureText(error: unknown): string {
  const name = typeof error === 'object' && error !== null ? (error as { name?: unknown }).name : undefined;
  switch (name) {
    case 'NotFoundError':
      return 'Plik nie istnieje — mógł zostać przeniesiony lub usunięty';
    case 'NotReadableError':
      return 'Nie można odczytać pliku — mógł zostać zmieniony po wybraniu albo brak do niego uprawnień';
    case 'SecurityError':
    case 'NotAllowedError':
      return 'Brak uprawnień do odczytu pliku';
    default:
      return 'Błąd odczytu pliku';
  }
}
