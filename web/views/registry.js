// The screens, in load order, and how the rail groups them. A screen that is missing or fails to
// load is skipped at start, so the page works without any one of them. The module names stay plain
// quoted strings so that the build's check for missing assets sees them.

export const views = [
  () => import('./library.js'),
  () => import('./releases.js'),
  () => import('./doctor.js'),
  () => import('./about.js'),
];

export const groups = [
  { title: '', views: ['library', 'releases', 'doctor'] },
  { title: 'Zorvane', views: ['about'], foot: true },
];

export const names = { library: 'Home' };
