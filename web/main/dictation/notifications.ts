// Desktop notifications of the dictation: asked for once while the permission is undecided,
// shown only when it is granted; every failure is swallowed.
export interface NotificationApi {
  readonly permission: NotificationPermission;
  requestPermission(): Promise<NotificationPermission>;
  new (title: string, options?: NotificationOptions): unknown;
}

export function createDesktopNotifier(api: () => NotificationApi | undefined = () => globalThis.Notification as NotificationApi | undefined) {
  return async function showNotification(title: string, body: string): Promise<void> {
    try {
      const notifications = api();
      if (!notifications) return;
      let permission = notifications.permission;
      if (permission === 'default') permission = await notifications.requestPermission();
      if (permission === 'granted') new notifications(title, { body });
    } catch {
      // A notification is a courtesy; the dictation goes on without it.
    }
  };
}
