// Starts what the start-up waits for while the page's own scripts are still on their way: the database
// engine (the largest file of the page), the tab lock and the read of the stored image. The page's
// scripts take these over (`__vexilorEngineStart`, `__vexilorBoot`) and do each by themselves when
// this did not run or failed. Pages that open no database (the public pages) skip it.
//
// The engine is compiled from the response as it arrives (so the browser also keeps the compiled code
// beside its cached copy of the file). The stored image is read, and SQLite's quick check of it run, on
// a thread of its own (src/boot/bootWorker.ts, built to /assets/boot-worker.js; the messages are in
// src/boot/bootProtocol.ts), which gets the engine once it is compiled. The image is read only once this
// page holds the tab lock, and not at all while a save that the previous page handed over may still be
// under way.
(function () {
  'use strict';
  var publicPaths = ['/prywatnosc', '/zrodla', '/pomoc'];
  var path = location.pathname.length > 1 ? location.pathname.replace(/\/$/, '') : location.pathname;
  if (publicPaths.indexOf(path) >= 0) return;
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.compileStreaming !== 'function') return;
  if (globalThis.__vexilorEngineStart) return;

  var compiled = WebAssembly.compileStreaming(fetch('/sql-wasm-browser.wasm'));
  compiled.catch(function () {});
  globalThis.__vexilorEngineStart = compiled;

  var demo = path === '/demo' || path.indexOf('/demo/') === 0;
  // The desktop shell keeps the image in its own file: its page starts the way it always has.
  var native = globalThis.__VEXILOR_NATIVE__ === true;
  if (demo || native || typeof Worker !== 'function' || !navigator.locks) return;
  startThread();

  function deferred() {
    var settle;
    var promise = new Promise(function (resolve) {
      settle = resolve;
    });
    return { promise: promise, resolve: settle };
  }

  // The thread's moments on the page's clock, for measurements (src/boot/startupMarks.ts).
  function mark(name, wallClock) {
    if (typeof wallClock !== 'number' || typeof performance === 'undefined' || !performance.mark) return;
    try {
      performance.mark('vexilor:' + name, { startTime: Math.max(0, wallClock - performance.timeOrigin) });
    } catch (error) {
      // Marks are for measurements only.
    }
  }

  function wallClock() {
    return typeof performance === 'undefined' ? undefined : performance.timeOrigin + performance.now();
  }

  // A page before this one may have handed its last save to the save worker, which may still be writing
  // (the page's own check of that comes later, with its modules): a page the save worker already serves
  // reads the way it always has.
  function handedOffSaveMayBePending() {
    try {
      if (navigator.serviceWorker && navigator.serviceWorker.controller) return true;
      return localStorage.getItem('vexilor.saveHandedOff') !== null;
    } catch (error) {
      return true;
    }
  }

  function startThread() {
    var read = !handedOffSaveMayBePending();
    // The thread learns from the lock manager itself that this page holds the tab lock (a message from
    // this page would wait for the page's thread): this page first takes a lock of its own, named only
    // here and in the thread's name, so the thread can tell which holder is this page.
    var token = 'vexilor-start-' + Math.random().toString(36).slice(2) + Date.now().toString(36);
    var worker;
    try {
      worker = new Worker('/assets/boot-worker.js', {
        type: 'module',
        name: (read ? 'read:' : 'skip:') + token,
      });
    } catch (error) {
      return;
    }
    var image = deferred();
    var verdict = deferred();
    var boot = { lock: null, image: read ? image.promise : null, verdict: read ? verdict.promise : null };
    globalThis.__vexilorBoot = boot;
    var fail = function (why) {
      image.resolve({ type: 'image', failed: why });
      verdict.resolve({ type: 'verdict', failed: why });
    };
    worker.onmessage = function (event) {
      var message = event.data || {};
      if (message.type === 'image') {
        mark('thread-started', message.startedAt);
        mark('thread-read-from', message.readFrom);
        mark('thread-image', message.at);
        image.resolve(message);
      } else if (message.type === 'verdict') {
        mark('thread-verdict', message.at);
        verdict.resolve(message);
      }
    };
    // The thread did not start (or broke): the page does everything by itself.
    worker.onerror = function () {
      fail('thread');
    };
    compiled.then(
      function (module) {
        worker.postMessage({ type: 'engine', module: module });
      },
      function () {
        worker.postMessage({ type: 'engine', module: null });
      },
    );
    var hold = function () {
      return new Promise(function () {});
    };
    // Held for the life of the page, as the tab lock is; it marks this page, nothing else.
    navigator.locks.request(token, hold).catch(function () {});
    boot.lock = new Promise(function (resolve) {
      navigator.locks
        .request('vexilor-db', { mode: 'exclusive', ifAvailable: true }, function (lock) {
          if (!lock) {
            fail('not locked');
            resolve(false);
            return undefined;
          }
          mark('early-lock', wallClock());
          resolve(true);
          // Held until the page goes away.
          return hold();
        })
        .catch(function () {
          fail('lock');
          resolve(null);
        });
    });
  }
})();
