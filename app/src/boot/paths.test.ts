import { describe, expect, it } from 'vitest';
import { isDemoPath, isPublicPath } from './paths';

describe('path classes', () => {
  it.each([
    ['/zrodla', 'public'],
    ['/zrodla/', 'public'],
    ['/pomoc/x', 'app'],
    ['/prywatnosc', 'public'],
    ['/', 'app'],
    ['/demo', 'demo'],
    ['/demo/', 'demo'],
    ['/demo/portfolio', 'demo'],
    ['/demox', 'app'],
    ['/portfolio', 'app'],
  ])('%s is %s', (path, kind) => {
    const actual = isPublicPath(path) ? 'public' : isDemoPath(path) ? 'demo' : 'app';
    expect(actual).toBe(kind);
  });
});
