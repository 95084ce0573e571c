import { useId, useState } from 'react';
import { applyTheme, getThemePreference, setThemePreference, type ThemePreference } from '../../../lib/platform/theme';
import { UI_TEXTS } from '../../../ui/texts';
import { useDisplaySettings, type DisplaySettings } from '../../dashboard/useDisplaySettings';

const T = UI_TEXTS.PL.SETTINGS.DISPLAY;

const THEME_CHOICES: readonly { value: ThemePreference; label: string }[] = [
  { value: 'system', label: T.THEME_SYSTEM },
  { value: 'light', label: T.THEME_LIGHT },
  { value: 'dark', label: T.THEME_DARK },
];

type Group = keyof DisplaySettings;
interface SwitchGroup<G extends Group> {
  group: G;
  heading: string;
  hint?: string;
  switches: readonly { key: keyof DisplaySettings[G]; label: string }[];
}

const SWITCH_GROUPS = [
  {
    group: 'nav',
    heading: T.NAV_TITLE,
    hint: T.NAV_HINT,
    switches: [
      { key: 'rebalancing', label: T.REBALANCING },
      { key: 'dividends', label: T.DIVIDENDS },
    ],
  } satisfies SwitchGroup<'nav'>,
  {
    group: 'portfolioRow',
    heading: T.ROW_TITLE,
    hint: T.ROW_HINT,
    switches: [
      { key: 'dimensions', label: T.DIMENSIONS },
      { key: 'quantityPrice', label: T.QUANTITY_PRICE },
      { key: 'priceOrigin', label: T.PRICE_ORIGIN },
      { key: 'profitLoss', label: T.PROFIT_LOSS },
    ],
  } satisfies SwitchGroup<'portfolioRow'>,
  {
    group: 'dashboard',
    heading: T.DASHBOARD_TITLE,
    switches: [{ key: 'contributions', label: T.CONTRIBUTIONS }],
  } satisfies SwitchGroup<'dashboard'>,
] as const;

/** The colour theme, kept on this device only; it changes the page at once. */
export function ThemeChoice() {
  const [theme, setTheme] = useState<ThemePreference>(getThemePreference);
  const name = useId();
  const choose = (value: ThemePreference) => {
    setThemePreference(value);
    applyTheme();
    setTheme(value);
  };
  return (
    <fieldset className="flex flex-col gap-2">
      <legend className="font-semibold">{T.THEME_TITLE}</legend>
      <p className="text-sm text-muted-foreground">{T.THEME_HINT}</p>
      <div role="radiogroup" aria-label={T.THEME_TITLE} className="flex flex-wrap gap-4">
        {THEME_CHOICES.map((choice) => (
          <label key={choice.value} className="flex items-center gap-2 text-sm">
            <input
              type="radio"
              name={name}
              value={choice.value}
              checked={theme === choice.value}
              onChange={() => choose(choice.value)}
              className="size-4 accent-primary"
            />
            {choice.label}
          </label>
        ))}
      </div>
    </fieldset>
  );
}

/**
 * A switch drawn by its fills alone; in forced colours, which paint every fill in one colour, it keeps an
 * edge, its knob and, when on, the selection colour.
 */
function DisplaySwitch({ label, checked, onChange }: { label: string; checked: boolean; onChange: (next: boolean) => void }) {
  return (
    <label className="flex items-center justify-between gap-4 py-1 text-sm">
      <span>{label}</span>
      <span className="relative inline-flex shrink-0 items-center">
        <input
          type="checkbox"
          role="switch"
          checked={checked}
          onChange={(event) => onChange(event.target.checked)}
          className="h-5 w-9 cursor-pointer appearance-none rounded-full bg-input transition-colors checked:bg-primary focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none forced-colors:border forced-colors:border-[color:CanvasText] forced-colors:checked:bg-[color:Highlight]"
        />
        <span
          aria-hidden="true"
          className={`pointer-events-none absolute top-0.5 size-4 rounded-full bg-background shadow transition-transform ${checked ? 'translate-x-4.5 forced-colors:bg-[color:HighlightText]' : 'translate-x-0.5 forced-colors:bg-[color:CanvasText]'}`}
        />
      </span>
    </label>
  );
}

/** Theme and the display switches; each switch saves the whole record with only its own flag changed. */
export function AppearanceSection() {
  const [settings, save] = useDisplaySettings();
  const toggle = (group: Group, key: string, value: boolean) => {
    save({ ...settings, [group]: { ...settings[group], [key]: value } } as DisplaySettings);
  };
  return (
    <div className="flex flex-col gap-6">
      <ThemeChoice />
      {SWITCH_GROUPS.map((group) => (
        <div key={group.group} className="flex flex-col gap-1">
          <h4 className="font-semibold">{group.heading}</h4>
          {'hint' in group && <p className="text-sm text-muted-foreground">{group.hint}</p>}
          <div className="flex flex-col">
            {group.switches.map(({ key, label }) => (
              <DisplaySwitch
                key={key}
                label={label}
                checked={(settings[group.group] as Record<string, boolean>)[key] ?? true}
                onChange={(value) => toggle(group.group, key, value)}
              />
            ))}
          </div>
        </div>
      ))}
    </div>
  );
}
