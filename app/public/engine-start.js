// Starts downloading and compiling the database engine while the page's own scripts are still on their
// way: the engine is the largest file of the page and the start-up waits for it. Compiled from the
// response as it arrives (so the browser also keeps the compiled code beside its cached copy of the
// file); the page's loader takes the promise over, and compiles by itself when this did not run or
// failed. Pages that open no database (the public pages) skip it.
//
// For the same reason it takes the tab lock and, once this tab holds it, reads the stored image: the
// page would come to both only after its own scripts have run, and the read takes as long as the
// compile. Only where the page opens the image from the browser's file store (not the demo, which
// takes no lock, nor the desktop shell, which keeps the image itself), and never while a save handed
// over by a page just left may still be under way: the page waits for that one, then reads by itself.
// The page takes both over (`takeEarlyStart`, then `keep`), or marks them taken so that this script,
// should it run only then, starts neither.
(function () {
  'use strict';
  var publicPaths = ['/prywatnosc', '/zrodla', '/pomoc'];
  var path = location.pathname.length > 1 ? location.pathname.replace(/\/$/, '') : location.pathname;
  if (publicPaths.indexOf(path) >= 0) return;
  if (typeof WebAssembly === 'object' && typeof WebAssembly.compileStreaming === 'function' && !globalThis.__vexilorEngineStart) {
    var compiled = WebAssembly.compileStreaming(fetch('/sql-wasm-browser.wasm'));
    compiled.catch(function () {});
    globalThis.__vexilorEngineStart = compiled;
  }
  // The first Polish number and date formats of a page load the browser's locale data, some 40 ms on a
  // first visit. Done here, while the page waits for its scripts and the engine, rather than when the
  // screens' code runs with the opened database waiting on it.
  setTimeout(function () {
    try {
      new Intl.NumberFormat('pl-PL', { style: 'currency', currency: 'PLN' }).format(1234.5);
      new Intl.DateTimeFormat('pl-PL', { day: '2-digit', month: '2-digit', year: 'numeric' }).format(0);
      new Intl.PluralRules('pl-PL').select(2);
    } catch (error) {
      // Only a head start: the page makes its own formats either way.
    }
  }, 0);

  var demo = path === '/demo' || path.indexOf('/demo/') === 0;
  if (demo || globalThis.__VEXILOR_NATIVE__ === true || globalThis.__vexilorEarlyStart !== undefined) return;
  var locks = typeof navigator === 'object' ? navigator.locks : undefined;
  var storage = typeof navigator === 'object' ? navigator.storage : undefined;
  if (!locks || typeof locks.request !== 'function' || !storage || typeof storage.getDirectory !== 'function') return;

  // Held as long as the page lives once the page keeps it, as the page's own request would hold it. A
  // page that does not take it over in time (its scripts failed to load, or an older page that knows
  // nothing of this) has it let go, so that no other tab waits on it for good.
  var kept = false;
  var released = false;
  var lock = new Promise(function (resolve) {
    locks
      .request('vexilor-db', { mode: 'exclusive', ifAvailable: true }, function (held) {
        resolve(Boolean(held));
        if (!held) return undefined;
        return new Promise(function (release) {
          setTimeout(function () {
            if (kept) return;
            released = true;
            release();
          }, 10000);
        });
      })
      .catch(function () {
        resolve(false);
      });
  });
  var keep = function () {
    if (!released) kept = true;
    return kept;
  };
  var handedOff = function () {
    try {
      return localStorage.getItem('vexilor.saveHandedOff') !== null;
    } catch (error) {
      return false;
    }
  };
  // The bytes, null when nothing is stored, undefined when the page is to read by itself.
  var image = lock.then(function (held) {
    if (!held || handedOff()) return undefined;
    return storage
      .getDirectory()
      .then(function (dir) {
        return dir.getFileHandle('vexilor.db');
      })
      .then(function (handle) {
        return handle.getFile();
      })
      .then(function (file) {
        return file.arrayBuffer();
      })
      .then(
        function (buffer) {
          return new Uint8Array(buffer);
        },
        function (error) {
          if (error && error.name === 'NotFoundError') return null;
          throw error;
        },
      );
  });
  image.catch(function () {});
  globalThis.__vexilorEarlyStart = { lock: lock, image: image, keep: keep };
})();
