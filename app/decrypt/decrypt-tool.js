// The offline decrypt page's whole logic. It is inlined into the page at build time, so it must stand
// alone: no imports, nothing fetched, nothing stored. The checks mirror the program's own reading of
// an encrypted backup, and every field is checked before any key derivation.
(function () {
  'use strict';

  var FORMAT = 'vexilor-encrypted-backup';
  var VERSION = 1;
  var MAX_ITERATIONS = 10000000;
  var SALT_BYTES = 16;
  var IV_BYTES = 12;
  var WRAPPED_KEY_BYTES = 48;
  var BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

  var root = typeof window !== 'undefined' ? window : globalThis;

  function failure(code, message) {
    var error = new Error(message);
    error.code = code;
    return error;
  }

  function isObject(value) {
    return typeof value === 'object' && value !== null && !Array.isArray(value);
  }

  // A list nested deeper than the platform can write out as text still names the version error.
  function versionText(value) {
    try {
      return String(value);
    } catch {
      return '(nested too deeply to show)';
    }
  }

  function bytesField(name, value, length) {
    if (typeof value !== 'string' || !BASE64.test(value)) throw failure('MALFORMED', name + ' is not base64');
    var binary;
    try {
      binary = root.atob(value);
    } catch {
      throw failure('MALFORMED', name + ' is not base64');
    }
    if (length === 0 ? binary.length === 0 : binary.length !== length) {
      throw failure('MALFORMED', name + ' has the wrong length');
    }
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  async function decryptBackupText(text, password) {
    var file;
    try {
      file = JSON.parse(text);
    } catch {
      throw failure('NOT_BACKUP', 'Not JSON');
    }
    if (!isObject(file) || file.format !== FORMAT) throw failure('NOT_BACKUP', 'Not an encrypted Vexilor backup');
    if (file.v !== VERSION) {
      if (!('v' in file)) throw failure('MALFORMED', 'Missing version');
      throw failure('UNSUPPORTED_VERSION', 'Unsupported version: ' + versionText(file.v));
    }
    var kdf = file.kdf;
    if (file.cipher !== 'AES-256-GCM' || !isObject(kdf) || kdf.name !== 'PBKDF2' || kdf.hash !== 'SHA-256') {
      throw failure('MALFORMED', 'Unknown cipher or KDF');
    }
    var iterations = kdf.iterations;
    if (!Number.isInteger(iterations) || iterations < 1 || iterations > MAX_ITERATIONS) {
      throw failure('MALFORMED', 'Iterations out of range');
    }
    var key = file.key;
    if (!isObject(key)) throw failure('MALFORMED', 'Missing key slot');
    var salt = bytesField('key.salt', key.salt, SALT_BYTES);
    var keyIv = bytesField('key.iv', key.iv, IV_BYTES);
    var wrapped = bytesField('key.wrapped', key.wrapped, WRAPPED_KEY_BYTES);
    var iv = bytesField('iv', file.iv, IV_BYTES);
    var ciphertext = bytesField('ciphertext', file.ciphertext, 0);
    var encoder = new TextEncoder();
    // The header as the program wrote it: fixed key order, values as they stand in the file.
    var aad = encoder.encode(
      JSON.stringify({
        format: file.format,
        v: file.v,
        cipher: file.cipher,
        kdf: { name: kdf.name, hash: kdf.hash, iterations: iterations },
        key: { salt: key.salt, iv: key.iv, wrapped: key.wrapped },
        iv: file.iv,
      }),
    );
    var subtle = root.crypto && root.crypto.subtle;
    if (!subtle) throw failure('NO_WEBCRYPTO', 'WebCrypto unavailable');
    var base = await subtle.importKey('raw', encoder.encode(String(password).normalize('NFC')), 'PBKDF2', false, [
      'deriveKey',
    ]);
    var kek = await subtle.deriveKey(
      { name: 'PBKDF2', hash: 'SHA-256', salt: salt, iterations: iterations },
      base,
      { name: 'AES-GCM', length: 256 },
      false,
      ['unwrapKey'],
    );
    var dataKey;
    try {
      dataKey = await subtle.unwrapKey('raw', wrapped, kek, { name: 'AES-GCM', iv: keyIv }, { name: 'AES-GCM' }, false, [
        'decrypt',
      ]);
    } catch {
      throw failure('WRONG_PASSWORD', 'Wrong password');
    }
    var plain;
    try {
      plain = await subtle.decrypt({ name: 'AES-GCM', iv: iv, additionalData: aad }, dataKey, ciphertext);
    } catch {
      throw failure('CORRUPT', 'Backup is damaged');
    }
    return new TextDecoder().decode(plain);
  }

  function outputName(inputName) {
    return inputName.replace(/\.json$/i, '').replace(/-zaszyfrowana$/, '') + '-odszyfrowana.json';
  }

  root.vexilorDecrypt = { decryptBackupText: decryptBackupText, outputName: outputName };

  var doc = typeof document !== 'undefined' ? document : null;
  var button = doc && doc.getElementById('run');
  if (!button) return;

  var MESSAGES = {
    NOT_BACKUP: 'To nie jest zaszyfrowana kopia Vexilora.',
    UNSUPPORTED_VERSION: 'Ta kopia ma nowszą wersję formatu, niż obsługuje to narzędzie. Zapisz nowe narzędzie z Vexilora.',
    MALFORMED: 'Plik kopii jest uszkodzony (brakujące lub błędne pola).',
    WRONG_PASSWORD: 'Błędne hasło.',
    CORRUPT: 'Plik kopii jest uszkodzony — zawartość nie przeszła weryfikacji.',
    NO_WEBCRYPTO:
      'Ta przeglądarka nie udostępnia szyfrowania dla pliku otwartego z dysku. Otwórz narzędzie w Chrome lub Firefoksie.',
  };
  var FALLBACK = 'Nie udało się odszyfrować kopii.';

  var fileInput = doc.getElementById('file');
  var passwordInput = doc.getElementById('password');
  var status = doc.getElementById('status');

  function show(text, kind) {
    status.textContent = text;
    status.className = kind;
  }

  function download(name, text) {
    var url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
    var link = doc.createElement('a');
    link.href = url;
    link.download = name;
    doc.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () {
      URL.revokeObjectURL(url);
    }, 1000);
  }

  button.addEventListener('click', async function () {
    var file = fileInput.files && fileInput.files[0];
    if (!file) return show('Wybierz plik kopii.', 'err');
    if (passwordInput.value === '') return show('Wpisz hasło.', 'err');
    // The browser drops the focus of a disabled button; it is given back when the work ends.
    var hadFocus = doc.activeElement === button;
    button.disabled = true;
    show('Odszyfrowuję…', '');
    try {
      var plain = await decryptBackupText(await file.text(), passwordInput.value);
      var name = outputName(file.name);
      download(name, plain);
      show('Gotowe — zapisano ' + name + '. Zaimportuj ten plik w Vexilorze.', 'ok');
    } catch (error) {
      var code = error && error.code;
      show(Object.prototype.hasOwnProperty.call(MESSAGES, code) ? MESSAGES[code] : FALLBACK, 'err');
    } finally {
      button.disabled = false;
      if (hadFocus) button.focus();
    }
  });
})();
