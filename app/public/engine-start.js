// Starts downloading and compiling the database engine while the page's own scripts are still on their
// way: the engine is the largest file of the page and the start-up waits for it. Compiled from the
// response as it arrives (so the browser also keeps the compiled code beside its cached copy of the
// file); the page's loader takes the promise over, and compiles by itself when this did not run or
// failed. Pages that open no database (the public pages) skip it.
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
})();
