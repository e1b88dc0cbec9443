<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TCameraView</name>
    <message>
        <source>相机离线，正在重新连接…</source>
        <translation>Camera offline, reconnecting…</translation>
    </message>
</context>
<context>
    <name>TDetecteView</name>
    <message>
        <source>相机被遮挡或画面无内容</source>
        <translation>camera covered or showing nothing</translation>
    </message>
    <message>
        <source>画面冻结</source>
        <translation>picture frozen</translation>
    </message>
</context>
<context>
    <name>TFleetSettingsBox</name>
    <message>
        <source>MQTT 集群输出</source>
        <translation>MQTT fleet output</translation>
    </message>
    <message>
        <source>服务器</source>
        <translation>Broker</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>TLS 加密</source>
        <translation>TLS encryption</translation>
    </message>
    <message>
        <source>CA 证书</source>
        <translation>CA certificate</translation>
    </message>
    <message>
        <source>主题前缀</source>
        <translation>Topic prefix</translation>
    </message>
    <message>
        <source>节点名称</source>
        <translation>Node name</translation>
    </message>
</context>
<context>
    <name>TModbusSettingsBox</name>
    <message>
        <source>Modbus TCP 输出 (PLC)</source>
        <translation>Modbus TCP output (PLC)</translation>
    </message>
    <message>
        <source>监听地址</source>
        <translation>Listen address</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>任何地址</source>
        <translation>any address</translation>
    </message>
    <message>
        <source>允许的客户端</source>
        <translation>Allowed clients</translation>
    </message>
</context>
<context>
    <name>TZoneEditor</name>
    <message>
        <source>区域至少需要三个点</source>
        <translation>An area needs at least three points</translation>
    </message>
    <message>
        <source>区域的边不能相交，也不能在一条直线上</source>
        <translation>An area's edges must not cross, nor its points lie on one line</translation>
    </message>
    <message>
        <source>左键：加点　双击或回车：闭合区域　退格：删除上一点　Esc：取消　无点时回车或右键：完成</source>
        <translation>Left-click: add point · Double-click or Enter: close area · Backspace: remove last point · Esc: cancel · Enter with no point, or right-click: done</translation>
    </message>
</context>
<context>
    <name>ZKVMonitorClass</name>
    <message>
        <source>ZKVMonitorMainForm</source>
        <translation>ZKVMonitorMainForm</translation>
    </message>
</context>
<context>
    <name>frmCameraPara</name>
    <message>
        <source>最少空闲空间(%)</source>
        <translation>Minimum free space (%)</translation>
    </message>
    <message>
        <source>图片总量上限(GB)</source>
        <translation>Pictures size limit (GB)</translation>
    </message>
    <message>
        <source>图片保留天数</source>
        <translation>Keep pictures (days)</translation>
    </message>
    <message>
        <source>保存事件视频</source>
        <translation>Save event clips</translation>
    </message>
    <message>
        <source>事件前(秒)</source>
        <translation>Clip before the event (s)</translation>
    </message>
    <message>
        <source>事件后(秒)</source>
        <translation>Clip after the event (s)</translation>
    </message>
    <message>
        <source>视频最长(秒)</source>
        <translation>Longest clip (s)</translation>
    </message>
    <message>
        <source>不限</source>
        <translation>No limit</translation>
    </message>
    <message>
        <source>全局参数</source>
        <translation>Global parameters</translation>
    </message>
    <message>
        <source>显示日志</source>
        <translation>Show log</translation>
    </message>
    <message>
        <source>行人检测</source>
        <translation>Person detection</translation>
    </message>
    <message>
        <source>保存图片</source>
        <translation>Save pictures</translation>
    </message>
    <message>
        <source>置信度</source>
        <translation>Confidence</translation>
    </message>
    <message>
        <source>相机品牌</source>
        <translation>Camera brand</translation>
    </message>
    <message>
        <source>海康</source>
        <translation>Hik</translation>
    </message>
    <message>
        <source>大华</source>
        <translation>Ahua</translation>
    </message>
    <message>
        <source>虚拟</source>
        <translation>Simulated</translation>
    </message>
    <message>
        <source>相机个数</source>
        <translation>Number of cameras</translation>
    </message>
    <message>
        <source>保存检测图片</source>
        <translation>Save detection pictures</translation>
    </message>
    <message>
        <source>保存图片延时(ms)</source>
        <translation>Picture saving delay (ms)</translation>
    </message>
    <message>
        <source>相机参数</source>
        <translation>Camera parameters</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>分辨率</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>协议类型</source>
        <translation>Protocol</translation>
    </message>
    <message>
        <source>TCP</source>
        <translation>TCP</translation>
    </message>
    <message>
        <source>UDP</source>
        <translation>UDP</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>相机:%1参数设置</source>
        <translation>Camera %1 settings</translation>
    </message>
    <message>
        <source>相机%1参数</source>
        <translation>Camera %1 parameters</translation>
    </message>
    <message>
        <source>编辑区域</source>
        <translation>Edit zones</translation>
    </message>
    <message>
        <source>清除区域</source>
        <translation>Clear zones</translation>
    </message>
    <message>
        <source>危险区域：整个画面</source>
        <translation>Danger zones: whole picture</translation>
    </message>
    <message>
        <source>危险区域：%1 个</source>
        <translation>Danger zones: %1</translation>
    </message>
    <message>
        <source>人员保持时间(ms)</source>
        <translation>Person hold (ms)</translation>
    </message>
    <message>
        <source>检测码流</source>
        <translation>Detection stream</translation>
    </message>
    <message>
        <source>显示码流</source>
        <translation>Pane stream</translation>
    </message>
    <message>
        <source>主码流</source>
        <translation>Main stream</translation>
    </message>
    <message>
        <source>子码流</source>
        <translation>Sub-stream</translation>
    </message>
    <message>
        <source>相机没有画面，无法编辑区域</source>
        <translation>The camera shows no picture to draw zones on</translation>
    </message>
    <message>
        <source>常规</source>
        <translation>General</translation>
    </message>
    <message>
        <source>相机</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>存储</source>
        <translation>Storage</translation>
    </message>
    <message>
        <source>集群</source>
        <translation>Fleet</translation>
    </message>
    <message>
        <source>危险区域</source>
        <translation>Danger zones</translation>
    </message>
    <message>
        <source>检测与显示</source>
        <translation>Detection and display</translation>
    </message>
    <message>
        <source>磁盘空间</source>
        <translation>Disk space</translation>
    </message>
    <message>
        <source>事件视频</source>
        <translation>Event clips</translation>
    </message>
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>frm</source>
        <translation>frm</translation>
    </message>
</context>
</TS>
