import { z } from 'zod';
import { createRoot } from 'react-dom/client';
import './styles.css';
import { isNativeShell } from './boot/environment';
import { startCompilingEngine } from './core/engineBinary';
import { isDemoPath, isPublicPath } from './boot/paths';
import { mountApp, runAppBoot, runDemoBoot } from './boot/startup';
import { applyTheme } from './lib/platform/theme';

const path = window.location.pathname;
// First of all: the engine downloads and compiles while the rest of the start-up runs.
if (!isPublicPath(path)) startCompilingEngine().catch(() => {});

// The page's content security policy allows compiling the engine but never evaluating strings.
z.config({ jitless: true });

applyTheme();

const mount = document.getElementById('root');
if (!mount) throw new Error('Root element not found');
const root = createRoot(mount);

if (isNativeShell()) {
  // Not awaited: the start-up below runs side by side with it.
  void import('./boot/shellAdapters').then((m) => m.installShellAdapters()).catch(() => {});
}

if (isPublicPath(path)) {
  import('./screens/public/PublicApp')
    .then(({ PublicApp }) => root.render(<PublicApp />))
    .catch(() =>
      root.render(
        <p>
          Nie udało się wczytać strony.{' '}
          <a href={path} className="underline">
            Odśwież
          </a>
        </p>,
      ),
    );
} else if (isDemoPath(path)) {
  void mountApp(root, runDemoBoot);
} else {
  void mountApp(root, runAppBoot);
}
