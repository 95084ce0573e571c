/** The texts of the cash operation form. */
export const CASH_FORM_TEXTS = {
  DEPOSIT: 'Wpłata',
  WITHDRAWAL: 'Wypłata',
  ACCOUNT: 'Konto',
  AMOUNT: 'Kwota ({currency})',
  DATE: 'Data',
  SUB_PORTFOLIO: 'Sub-portfel (opcjonalnie)',
  NO_SUB_PORTFOLIO: 'Brak sub-portfela',
  NOTES: 'Notatka (opcjonalnie)',
  NOTES_PLACEHOLDER: 'np. przelew z konta osobistego',
  IKE_HIDDEN: 'Konta IKE i IKZE nie są tu wymienione: wypłaty z nich się nie zapisuje (nie przywraca limitu).',
  IKE_LIMIT: 'Wpłata liczy się do rocznego limitu. Przeniesienia między instytucjami nie wpisuj jako wpłaty.',
  SAVING: 'Zapisywanie...',
  SAVE_EDIT: 'Zapisz zmiany',
  SAVE_DEPOSIT: 'Zapisz wpłatę',
  SAVE_WITHDRAWAL: 'Zapisz wypłatę',
  LOADING_ACCOUNTS: 'Ładowanie kont...',
  NO_ACCOUNTS_DEPOSIT: 'Brak kont, na które można wpłacić gotówkę. Dodaj konto w Ustawieniach.',
  NO_ACCOUNTS_WITHDRAWAL:
    'Brak kont, z których można wypłacić gotówkę (wypłat z IKE i IKZE się nie zapisuje). Dodaj konto w Ustawieniach.',
  AMOUNT_POSITIVE: 'Kwota musi być większa od zera',
  SAVE_ERROR: 'Błąd zapisu transakcji',
} as const;
