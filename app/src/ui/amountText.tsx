import { Fragment, type ReactNode } from 'react';

/**
 * A formatted amount that may be broken over lines in a box too narrow for it. The Polish format joins
 * the groups of digits and the currency with no-break blanks, so a large amount in large type (a net
 * worth of a hundred million on a phone, or at 400% zoom) is one unbreakable word that runs past its
 * card and the window. Here each blank may end a line: the currency goes to the next line first, then
 * whole groups of digits, never a group cut in two. What is read out and copied stays the same.
 */
export function amountText(formatted: string): ReactNode {
  const words = formatted.split(/(?<=\s)/u);
  if (words.length < 2) return formatted;
  return words.map((word, index) => (
    <Fragment key={index}>
      {index > 0 && <wbr />}
      {word}
    </Fragment>
  ));
}
