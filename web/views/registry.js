// The screens, in load order, and how the rail groups them.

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
